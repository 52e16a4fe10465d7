/*
 * Turns the body of the update feed into an error, an up-to-date answer, or an offer. The body is
 * checked in the order the code reads it: size, JSON, duplicate keys, version, then the rest of
 * the feed. The version is compared with the running version before anything else of the feed is
 * judged. For a newer release, the Windows x64 entry's address must pass parse_https_url, and also
 * is_loopback_host when loopback_only is set. The entry's signature is parsed and checked with
 * check_release_signature before an offer is returned. Structural faults are worded through
 * feed_malformed_text; a missing platform, a refused address and a signature failure have their
 * own texts.
 */
#include "updater/release_feed.hpp"

#include "updater/https_url.hpp"
#include "updater/update_texts.hpp"
#include "json/reader.hpp"

namespace kestrin {

namespace {

// Builds every error answer; kind and error are the only fields set.
FeedAnswer failure(std::string text) {
    FeedAnswer a;
    a.kind = FeedAnswer::Kind::error;
    a.error = std::move(text);
    return a;
}

FeedAnswer malformed(std::string_view what) {
    return failure(feed_malformed_text(what));
}

// The first key of the object that is written more than once, if any.
std::optional<std::string> duplicate_key(const json::Value& object) {
    for (const json::Member& m : *object.as_object()) {
        if (object.count(m.first) > 1) {
            return m.first;
        }
    }
    return std::nullopt;
}

// A member that must be text: none with `what` set when it is missing or not text.
const std::string* text_member(const json::Value& object, std::string_view key, std::string& what) {
    const json::Value* v = object.find(key);
    if (v == nullptr) {
        what = "no " + std::string(key);
        return nullptr;
    }
    const std::string* s = v->as_string();
    if (s == nullptr) {
        what = std::string(key) + " is not text";
    }
    return s;
}

} // namespace

FeedAnswer read_release_feed(std::string_view body, const SemanticVersion& running,
                             const MinisignKey& key, bool loopback_only) {
    // Checked before parsing, so a larger body is never handed to the JSON reader.
    if (body.size() > kMaxFeedBytes) {
        return malformed("larger than 64 KiB");
    }
    const std::optional<json::Value> doc = json::parse(body);
    if (!doc) {
        return malformed("not JSON");
    }
    if (!doc->is_object()) {
        return malformed("not a JSON object");
    }
    if (auto dup = duplicate_key(*doc)) {
        return malformed("the key \"" + *dup + "\" is written twice");
    }
    std::string what;
    const std::string* version_text = text_member(*doc, "version", what);
    if (version_text == nullptr) {
        return malformed(what);
    }
    const std::optional<SemanticVersion> version = parse_semantic_version(*version_text);
    if (!version) {
        return malformed("the version is not a semantic version");
    }
    // The comparison comes before platforms, notes and pub_date are read. A feed naming an equal
    // or older release is up to date even when the rest of it is malformed, and so is one that
    // differs only in build metadata.
    if (compare_precedence(*version, running) <= 0) {
        FeedAnswer a;
        a.kind = FeedAnswer::Kind::up_to_date;
        return a;
    }

    UpdateOffer offer;
    // Keeps the feed's exact text, build metadata included. The trusted comment must then name
    // "version:" followed by that same text.
    offer.version = *version_text;
    if (const json::Value* notes = doc->find("notes"); notes != nullptr && !notes->is_null()) {
        const std::string* text = notes->as_string();
        if (text == nullptr) {
            return malformed("notes is neither text nor null");
        }
        offer.notes = *text;
    }
    // pub_date is only type-checked, never stored.
    if (const json::Value* date = doc->find("pub_date"); date != nullptr && !date->is_string()) {
        return malformed("pub_date is not text");
    }
    const json::Value* platforms = doc->find("platforms");
    // A feed without platforms, or without this platform's entry, gets the no-Windows-release text
    // rather than being called malformed.
    if (platforms == nullptr) {
        return failure(std::string(kFeedNoWindowsRelease));
    }
    if (!platforms->is_object()) {
        return malformed("platforms is not an object");
    }
    if (auto dup = duplicate_key(*platforms)) {
        return malformed("the key \"" + *dup + "\" is written twice");
    }
    const json::Value* entry = platforms->find(kFeedPlatform);
    if (entry == nullptr) {
        return failure(std::string(kFeedNoWindowsRelease));
    }
    if (!entry->is_object()) {
        return malformed("the Windows x64 entry is not an object");
    }
    if (auto dup = duplicate_key(*entry)) {
        return malformed("the key \"" + *dup + "\" is written twice");
    }
    const std::string* url = text_member(*entry, "url", what);
    if (url == nullptr) {
        return malformed(what);
    }
    const std::string* signature = text_member(*entry, "signature", what);
    if (signature == nullptr) {
        return malformed(what);
    }
    const std::optional<HttpsUrl> parsed = parse_https_url(*url);
    // An address that fails to parse and a non-loopback host under the override give the same
    // text.
    if (!parsed || (loopback_only && !is_loopback_host(parsed->host))) {
        return failure(std::string(kFeedInsecureUrl));
    }
    Outcome<MinisignSignature> sig = parse_minisign_signature(*signature);
    if (!sig) {
        return failure(sig.error);
    }
    // Everything about the signature that does not need the file is settled before the
    // download, so a release that could never be accepted is not fetched.
    if (auto error = check_release_signature(key, *sig.value, offer.version)) {
        return failure(*error);
    }
    // Filled in only after every check passed, so a returned offer always carries a parsed,
    // pre-checked signature.
    offer.url = *url;
    offer.signature = std::move(*sig.value);
    FeedAnswer a;
    a.kind = FeedAnswer::Kind::offer;
    a.offer = std::move(offer);
    return a;
}

} // namespace kestrin
