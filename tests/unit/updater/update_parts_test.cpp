// The updater's small parts: strict Base64, semantic versions and their precedence, the https
// addresses it accepts and the test override of the feed address.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "updater/base64.hpp"
#include "updater/https_url.hpp"
#include "updater/semantic_version.hpp"
#include "updater/update_texts.hpp"

namespace kestrin {
namespace {

// Each pass checks the bytes gathered so far and then adds one, so every length from 0 to 39
// round-trips; n * 37 + 200 mixes high and low byte values, e.g. n = 0 gives 200 and n = 2 gives
// 274, which the char cast wraps to 18.
TEST(Base64, RoundTripsEveryLengthAndRefusesLooseForms) {
    std::string bytes;
    for (int n = 0; n < 40; ++n) {
        const std::string text = base64_encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(base64_decode(text), bytes) << n;
        bytes += static_cast<char>(n * 37 + 200);
    }
    // Two bytes are 16 bits spread over three 6-bit characters, and one '=' fills the group. The
    // two leftover bits must be zero, which is why the refused "TWF=" differs from "TWE=" only in
    // those bits.
    EXPECT_EQ(base64_encode("Ma"), "TWE=");
    EXPECT_EQ(base64_encode("M"), "TQ==");
    // Each of these must give std::nullopt as a whole, with no partial or lenient decode, so
    // exactly one spelling is accepted for each byte string.
    const char* refused[] = {
        "TWE",      // not a whole group
        "TWE=\n",   // a line end
        " TWE=",    // white space
        "TW=E",     // padding inside the group
        "TQ==TQ==", // padding before the end
        "TR==",     // unused bits set (decodes loosely to "M")
        "TWF=",     // unused bits set (decodes loosely to "Ma")
        "TWE-",     // URL-safe alphabet
        "T===",     // three padding characters
        "====",
    };
    for (const char* text : refused) {
        EXPECT_EQ(base64_decode(text), std::nullopt) << text;
    }
    // Empty text is the valid encoding of no bytes and gives an empty string, not std::nullopt,
    // while "====", also without data, is refused.
    EXPECT_EQ(base64_decode(""), std::string());
}

// Numeric parts reach the full unsigned 64-bit range. Pre-release identifiers may hold hyphens, or
// start with a digit when they also hold a letter, as "0a" does.
TEST(SemanticVersion, ParsesOnlyTheStrictForm) {
    const char* valid[] = {"0.0.0",
                           "1.1.1",
                           "10.20.30",
                           "1.2.0-beta.1",
                           "1.0.0-alpha-b.0a",
                           "1.2.3+build.5",
                           "1.2.3-rc.1+x-y",
                           "18446744073709551615.0.0"};
    for (const char* text : valid) {
        EXPECT_TRUE(parse_semantic_version(text).has_value()) << text;
    }
    // One past the 64-bit maximum overflows and is refused. So are leading zeros in numbers and in
    // numeric pre-release identifiers, empty identifiers, a second '+', surrounding spaces, a 'v'
    // prefix and non-ASCII text.
    const char* invalid[] = {
        "",           "1",      "1.2",       "1.2.3.4", "v1.2.3",  " 1.2.3",
        "1.2.3 ",     "01.2.3", "1.02.3",    "1.2.03",  "1.2.3-",  "1.2.3-01",
        "1.2.3-a..b", "1.2.3+", "1.2.3+a+b", "1.2.-3",  "1.2.3-é", "18446744073709551616.0.0",
        "1..3"};
    for (const char* text : invalid) {
        EXPECT_FALSE(parse_semantic_version(text).has_value()) << text;
    }
    // Pre-release text is split at dots into identifiers, while build metadata after '+' is kept
    // as one string, dots included.
    const auto v = parse_semantic_version("1.2.3-rc.1+exp.sha");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 2u);
    EXPECT_EQ(v->patch, 3u);
    EXPECT_EQ(v->prerelease, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v->build, "exp.sha");
}

TEST(SemanticVersion, PrecedenceFollowsTheStandardsOrder) {
    // Each is strictly above the one before it.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                               "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                               "1.0.0-rc.1",  "1.0.0",         "1.1.1",
                               "1.1.2-0",     "1.1.2",         "1.2.0",
                               "1.10.0",      "2.0.0"};
    // Each adjacent pair is compared both ways, so every step must be strictly less one way and
    // strictly greater the other.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const auto a = parse_semantic_version(ascending[i]);
        const auto b = parse_semantic_version(ascending[i + 1]);
        ASSERT_TRUE(a && b);
        // In the list, alpha < alpha.1 because the longer identifier list wins when the shared
        // ones are equal, and alpha.1 < alpha.beta because a numeric identifier ranks below an
        // alphanumeric one. Also, 1.1.2-0 < 1.1.2 because a pre-release ranks below its release.
        EXPECT_EQ(compare_precedence(*a, *b), std::strong_ordering::less)
            << ascending[i] << " < " << ascending[i + 1];
        EXPECT_EQ(compare_precedence(*b, *a), std::strong_ordering::greater);
    }
    // Build metadata counts for nothing: 1.1.1+2 is no newer than 1.1.1.
    EXPECT_EQ(
        compare_precedence(*parse_semantic_version("1.1.1+2"), *parse_semantic_version("1.1.1")),
        std::strong_ordering::equal);
    // Numbers compare as numbers, longest first, not as text.
    EXPECT_EQ(compare_precedence(*parse_semantic_version("1.0.0-100"),
                                 *parse_semantic_version("1.0.0-99")),
              std::strong_ordering::greater);
}

TEST(HttpsUrl, OnlyPlainHttpsAddresses) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        unsigned port;
        const char* path;
    };
    const Case cases[] = {
        {"https://updates.example/update/latest.json", true, "updates.example", 443,
         "/update/latest.json"},
        {"https://127.0.0.1:8443/a?b=c", true, "127.0.0.1", 8443, "/a?b=c"},
        {"https://[::1]:9/x", true, "[::1]", 9, "/x"},
        {"https://host", true, "host", 443, "/"},
        {"https://host?q", true, "host", 443, "/?q"},
        {"http://updates.example/latest.json", false, "", 0, ""},
        {"HTTPS://updates.example/", false, "", 0, ""},
        {"https://user:pw@updates.example/", false, "", 0, ""},
        {"https:///path", false, "", 0, ""},
        {"https://host:0/", false, "", 0, ""},
        {"https://host:65536/", false, "", 0, ""},
        {"https://host:/", false, "", 0, ""},
        {"https://host:12a/", false, "", 0, ""},
        {"https://host/a b", false, "", 0, ""},
        {"https://host/#frag", false, "", 0, ""},
        {"https://ho_st/", false, "", 0, ""},
        {"https://[::1/", false, "", 0, ""},
        {"https://[]/", false, "", 0, ""},
        {"ftp://host/", false, "", 0, ""},
        {"https://h\xc3\xa9st/", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        const auto url = parse_https_url(c.text);
        // ASSERT ends the test at the first case accepted or refused wrongly, so host, port and
        // path are only compared on a result the case expects.
        ASSERT_EQ(url.has_value(), c.ok) << c.text;
        if (url) {
            EXPECT_EQ(url->host, c.host) << c.text;
            EXPECT_EQ(url->port, c.port) << c.text;
            EXPECT_EQ(url->path, c.path) << c.text;
        }
    }
}

TEST(FeedEndpoint, TheOverrideTakesOnlyLoopbackHttpsAndNeverFallsBack) {
    constexpr std::string_view compiled = "https://updates.example/update/latest.json";
    // With no override, the compiled address is used as it stands and is not limited to loopback.
    const auto plain = resolve_feed_endpoint(compiled, std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain.value->url, compiled);
    EXPECT_FALSE(plain.value->loopback_only);

    for (const char* ok : {"https://127.0.0.1:8443/update/latest.json", "https://[::1]:1/f"}) {
        const auto r = resolve_feed_endpoint(compiled, std::string_view(ok));
        ASSERT_TRUE(r) << ok;
        EXPECT_EQ(r.value->url, ok);
        EXPECT_TRUE(r.value->loopback_only);
    }
    const char* refused[] = {
        "",                                         // set but empty
        "http://127.0.0.1:8080/update/latest.json", // plain http, even on this computer
        "https://localhost:8443/latest.json",       // a name, which could resolve anywhere
        "https://127.0.0.2/latest.json",
        "https://127.0.0.1.example/latest.json",
        "https://updates.example/update/latest.json",
        "https://user@127.0.0.1/latest.json",
    };
    for (const char* text : refused) {
        const auto r = resolve_feed_endpoint(compiled, std::string_view(text));
        EXPECT_FALSE(r) << text;
        EXPECT_EQ(r.error, kUpdateOverrideRefused) << text;
    }
}

TEST(UpdateTexts, NetworkFailuresHaveOurOwnWords) {
    // Known codes map to fixed texts, and two different codes, 12157 and 12175, share the
    // secure-connection wording.
    EXPECT_EQ(network_error_text(12029), "Couldn't reach the update server (cannot connect).");
    EXPECT_EQ(network_error_text(12157),
              "Couldn't reach the update server (secure connection failed).");
    EXPECT_EQ(network_error_text(12175),
              "Couldn't reach the update server (secure connection failed).");
    EXPECT_EQ(network_error_text(12156), "Couldn't reach the update server (redirect refused).");
    EXPECT_EQ(network_error_text(12002), "Couldn't reach the update server (timed out).");
    EXPECT_EQ(network_error_text(12007),
              "Couldn't reach the update server (server name not resolved).");
    // A code without its own wording falls back to a generic text that names the number.
    EXPECT_EQ(network_error_text(12030), "Couldn't reach the update server (network error 12030).");
    // HTTP status failures use a separate text that names the status.
    EXPECT_EQ(http_status_text(404), "The update server answered with status 404.");
}

} // namespace
} // namespace kestrin
