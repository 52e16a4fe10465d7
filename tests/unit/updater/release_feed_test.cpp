// The feed against the running version 1.1.1: a table of feeds and the answer each gives
// (up to date, an offer, or the error text), with signatures made by minisign at build time.
#include <gtest/gtest.h>

#include <string>

#include "minisign_fixtures.hpp"
#include "updater/release_feed.hpp"
#include "updater/update_texts.hpp"

namespace kestrin {
namespace {

namespace fx = test::minisign_fixtures;

// The installer address used by most feeds and expected back as the offer's url; it is HTTPS but
// not on this computer, so it is refused when loopback_only is set.
constexpr const char* kUrl = "https://updates.example/kestrin-copier-1.2.0-setup.exe";

// Builds a platforms object with a single windows-x86_64 entry; url and signature are pasted in
// without escaping, so neither may contain a quote or a backslash.
std::string entry(const std::string& url, std::string_view signature) {
    return R"({"windows-x86_64":{"url":")" + url + R"(","signature":")" + std::string(signature) +
           R"("}})";
}

// The version is pasted raw: callers pass quoted JSON for text, or bare digits such as 120 to get
// a number. Extra is spliced in before pub_date and must end with a comma; passing "" leaves out
// the notes member.
std::string feed(const std::string& version, const std::string& platforms,
                 const std::string& extra = R"("notes":"Faster.",)") {
    return R"({"version":)" + version + "," + extra + R"("pub_date":"2027-01-15T09:30:00Z",)" +
           R"("platforms":)" + platforms + "}";
}

TEST(ReleaseFeed, EachFeedGivesItsAnswer) {
    // Both dereferences assume the fixed inputs parse; a failed parse here would be undefined
    // behaviour rather than a test failure.
    const SemanticVersion running = *parse_semantic_version("1.1.1");
    const MinisignKey key = *parse_minisign_key(fx::kKeyA).value;
    // The relabelled-release case shows the signature is tied to a version: this same entry is
    // offered under 1.2.0 but refused under 1.3.0. The pre-release case therefore needs its own
    // fixture, kSigPrefixVersion.
    const std::string good = entry(kUrl, fx::kSigValid);
    using K = FeedAnswer::Kind;
    struct Case {
        const char* label;
        std::string body;
        K kind;
        std::string error_or_version;
        bool loopback_only = false;
    };
    // Every malformed-feed error begins with this text; the other errors are compared whole with
    // constants from update_texts.
    const std::string malformed_prefix = "The update feed is malformed: ";
    // Worked cases: 1.1.1+7 is not newer than 1.1.1, and 1.1.1-rc.9 ranks below it. A bare older
    // feed is up to date without any platforms, whereas a newer feed without them is an error. The
    // pad alone is 65536 characters, so the body is past the 64 KiB limit.
    const Case cases[] = {
        {"newer", feed(R"("1.2.0")", good), K::offer, "1.2.0"},
        {"same", feed(R"("1.1.1")", good), K::up_to_date, ""},
        {"older", feed(R"("1.0.9")", good), K::up_to_date, ""},
        {"build metadata only", feed(R"("1.1.1+7")", good), K::up_to_date, ""},
        {"pre-release of the running version", feed(R"("1.1.1-rc.9")", good), K::up_to_date, ""},
        {"pre-release of the next version",
         feed(R"("1.2.0-rc.1")", entry(kUrl, fx::kSigPrefixVersion)), K::offer, "1.2.0-rc.1"},
        {"older feed with nothing else in it", R"({"version":"1.0.0"})", K::up_to_date, ""},
        {"unknown keys are ignored",
         feed(R"("1.2.0")",
              R"({"linux-x86_64":{"x":1},"windows-x86_64":{"url":")" + std::string(kUrl) +
                  R"(","signature":")" + std::string(fx::kSigValid) + R"(","size":5}})",
              R"("future":[1,2],)"),
         K::offer, "1.2.0"},
        {"missing Windows entry", feed(R"("1.2.0")", R"({"darwin-aarch64":{}})"), K::error,
         std::string(kFeedNoWindowsRelease)},
        {"missing platforms", R"({"version":"1.2.0"})", K::error,
         std::string(kFeedNoWindowsRelease)},
        {"non-HTTPS URL", feed(R"("1.2.0")", entry("http://updates.example/s.exe", fx::kSigValid)),
         K::error, std::string(kFeedInsecureUrl)},
        {"download elsewhere while the feed is on this computer", feed(R"("1.2.0")", good),
         K::error, std::string(kFeedInsecureUrl), true},
        {"download on this computer too",
         feed(R"("1.2.0")", entry("https://127.0.0.1:4443/s.exe", fx::kSigValid)), K::offer,
         "1.2.0", true},
        {"malformed JSON", R"({"version":"1.2.0",})", K::error, malformed_prefix + "not JSON."},
        {"not an object", R"(["1.2.0"])", K::error, malformed_prefix + "not a JSON object."},
        {"no version", R"({"notes":"x"})", K::error, malformed_prefix + "no version."},
        {"version not text", feed("120", good), K::error,
         malformed_prefix + "version is not text."},
        {"version with a v", feed(R"("v1.2.0")", good), K::error,
         malformed_prefix + "the version is not a semantic version."},
        {"version written twice", R"({"version":"1.0.0","version":"1.2.0"})", K::error,
         malformed_prefix + "the key \"version\" is written twice."},
        {"url written twice",
         feed(R"("1.2.0")", R"({"windows-x86_64":{"url":"a","url":"b","signature":"c"}})"),
         K::error, malformed_prefix + "the key \"url\" is written twice."},
        {"notes not text", feed(R"("1.2.0")", good, R"("notes":5,)"), K::error,
         malformed_prefix + "notes is neither text nor null."},
        {"pub_date not text", R"({"version":"1.2.0","pub_date":1})", K::error,
         malformed_prefix + "pub_date is not text."},
        {"entry not an object", feed(R"("1.2.0")", R"({"windows-x86_64":"x"})"), K::error,
         malformed_prefix + "the Windows x64 entry is not an object."},
        {"no signature", feed(R"("1.2.0")", R"({"windows-x86_64":{"url":"https://a/b"}})"),
         K::error, malformed_prefix + "no signature."},
        {"oversized", feed(R"("1.2.0")", good, R"("pad":")" + std::string(65536, 'x') + "\","),
         K::error, malformed_prefix + "larger than 64 KiB."},
        {"signature made with another key", feed(R"("1.2.0")", entry(kUrl, fx::kSigOtherKey)),
         K::error, std::string(kSignatureOtherKey)},
        {"legacy signature", feed(R"("1.2.0")", entry(kUrl, fx::kSigLegacy)), K::error,
         std::string(kSignatureLegacy)},
        // An old signed installer offered under a higher number.
        {"relabelled release", feed(R"("1.3.0")", good), K::error,
         std::string(kSignatureVersionMismatch)},
        {"signature not base64", feed(R"("1.2.0")", entry(kUrl, "***")), K::error,
         std::string(kSignatureMalformed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const FeedAnswer a = read_release_feed(c.body, running, key, c.loopback_only);
        // ASSERT stops at the first wrong kind and prints the answer's error text. For up_to_date
        // only the kind is compared, and error_or_version is left empty.
        ASSERT_EQ(a.kind, c.kind) << a.error;
        if (c.kind == K::error) {
            EXPECT_EQ(a.error, c.error_or_version);
        }
        if (c.kind == K::offer) {
            // The offer is optional and must be present before its version is read.
            ASSERT_TRUE(a.offer);
            EXPECT_EQ(a.offer->version, c.error_or_version);
        }
    }
}

TEST(ReleaseFeed, AnOfferCarriesItsNotesAddressAndSignature) {
    const SemanticVersion running = *parse_semantic_version("1.1.1");
    const MinisignKey key = *parse_minisign_key(fx::kKeyA).value;
    // All four cases share this valid entry, so only the notes member changes between them.
    const std::string platforms = entry(kUrl, fx::kSigValid);
    struct Case {
        std::string notes_member;
        std::optional<std::string> notes;
    };
    // Text comes back as it is, including the empty string. Null and an absent member both give no
    // notes, so empty text stays distinct from none.
    const Case cases[] = {{R"("notes":"Faster copying.",)", "Faster copying."},
                          {R"("notes":"",)", ""},
                          {R"("notes":null,)", std::nullopt},
                          {"", std::nullopt}};
    for (const Case& c : cases) {
        const FeedAnswer a =
            read_release_feed(feed(R"("1.2.0")", platforms, c.notes_member), running, key, false);
        ASSERT_EQ(a.kind, FeedAnswer::Kind::offer) << a.error;
        EXPECT_EQ(a.offer->notes, c.notes) << c.notes_member;
        EXPECT_EQ(a.offer->url, kUrl);
        // The offer carries the trusted comment taken from the verified signature.
        EXPECT_EQ(a.offer->signature.trusted_comment, fx::kComment);
    }
}

} // namespace
} // namespace kestrin
