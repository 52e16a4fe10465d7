// How requests of the web view are answered from the embedded page files.
#include <gtest/gtest.h>

#include <string>

#include "config/page_serving.hpp"
#include "unit/config/file_bytes.hpp"

namespace kestrin {
namespace {

// Percent escapes are decoded before slashes are judged, so an encoded backslash becomes a slash
// too. Trailing and repeated slashes and single-dot segments are dropped, while a double-dot
// segment and letter case stay. A malformed escape stays literal. Decoded bytes that are not valid
// UTF-8 become the same three-byte sequence: once for a stray byte or a cut sequence, and once for
// each of the three bytes in the last such case. Query and fragment are cut off, and empty, root
// or all-slash paths name the index.
TEST(PageServing, RequestPathBecomesKey) {
    const struct {
        const char* path;
        const char* key;
    } cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/app.js", "/app.js"},
        {"/app%2Ejs", "/app.js"},
        {"/app%2ejs", "/app.js"},
        {"/history", "/history"},
        {"/history/", "/history"},
        {"/a/b/", "/a/b"},
        {"/a//b", "/a/b"},
        {"/a\\b", "/a/b"},
        {"/a%5Cb", "/a/b"},
        {"/a/./b", "/a/b"},
        {"/../app.js", "/../app.js"},
        {"/App.js", "/App.js"},
        {"/%", "/%"},
        {"/%4", "/%4"},
        {"/%zz", "/%zz"},
        {"/%C3%A9t%C3%A9", "/\xC3\xA9t\xC3\xA9"},
        {"/%FF.js", "/\xEF\xBF\xBD.js"},
        {"/%E2%82.js", "/\xEF\xBF\xBD.js"},
        {"/%ED%A0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"/app.js?v=2", "/app.js"},
        {"/?x", "/index.html"},
        {"/app.css#top", "/app.css"},
        {"//", "/index.html"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page_key_for_request(c.path), c.key) << "path \"" << c.path << "\"";
    }
}

// A key with no file is tried as itself, then with .html appended, then as a folder index, and
// last as the root index.
TEST(PageServing, FallbackOrder) {
    EXPECT_EQ(page_key_candidates("/history"),
              (std::vector<std::string>{"/history", "/history.html", "/history/index.html",
                                        "/index.html"}));
}

// Paths with no stored file, such as an unknown route, a wrong case or an extra leading folder,
// fall back to the index page and so also carry its policy, since only HTML answers get one. The
// bare /index path resolves through the .html candidate.
TEST(PageServing, ServesTheRightFileWithItsTypeAndPolicy) {
    const EmbeddedAssets assets = embedded_assets();
    const std::string ui = KC_UI_DIR;
    const struct {
        const char* path;
        const char* served;
        const char* type;
        bool policy;
    } cases[] = {
        {"/", "/index.html", "text/html", true},
        {"", "/index.html", "text/html", true},
        {"/index.html", "/index.html", "text/html", true},
        {"/index", "/index.html", "text/html", true},
        {"/app.css", "/app.css", "text/css", false},
        {"/app.js", "/app.js", "text/javascript", false},
        {"/app%2Ejs", "/app.js", "text/javascript", false},
        {"/history", "/index.html", "text/html", true},
        {"/App.js", "/index.html", "text/html", true},
        {"/app.js/", "/app.js", "text/javascript", false},
        {"/ui/app.js", "/index.html", "text/html", true},
    };
    for (const auto& c : cases) {
        const auto r = serve_page_request(assets, c.path);
        ASSERT_TRUE(r.has_value()) << c.path;
        EXPECT_EQ(r->key, c.served) << c.path;
        EXPECT_EQ(r->content_type, c.type) << c.path;
        EXPECT_EQ(r->content_security_policy.has_value(), c.policy) << c.path;
        EXPECT_EQ(std::string(r->body.begin(), r->body.end()), test::file_text(ui + c.served))
            << c.path;
    }
}

TEST(PageServing, PolicyOfThePageCarriesTheScriptHash) {
    const std::string hash =
        test::file_text(std::string(KC_BROTLI_VECTORS) + "/app_js_csp_source.txt");
    const auto r = serve_page_request(embedded_assets(), "/");
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->content_security_policy.has_value());
    // The vector file's text closes the policy unchanged; with no third argument, connect-src
    // names the default IPC origin.
    EXPECT_EQ(*r->content_security_policy,
              "default-src 'self'; connect-src ipc: http://ipc.localhost; style-src 'self' "
              "'unsafe-inline'; img-src 'self' data:; script-src 'self' " +
                  hash);

    // A shell that carries the commands over another origin names that one instead.
    const auto local = serve_page_request(embedded_assets(), "/", "http://127.0.0.1:49152");
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(*local->content_security_policy,
              "default-src 'self'; connect-src ipc: http://127.0.0.1:49152; style-src 'self' "
              "'unsafe-inline'; img-src 'self' data:; script-src 'self' " +
                  hash);
}

TEST(PageServing, ContentTypes) {
    const struct {
        const char* key;
        const char* type;
    } cases[] = {{"/index.html", "text/html"},
                 {"/a/b.html", "text/html"},
                 {"/app.css", "text/css"},
                 {"/app.js", "text/javascript"},
                 {"/app.json", "application/octet-stream"},
                 {"/html", "application/octet-stream"},
                 {"/", "application/octet-stream"}};
    // The type comes from the extension alone: a name that merely ends in html without a dot, or
    // one with no extension, gets the generic binary type.
    for (const auto& c : cases) {
        EXPECT_EQ(page_content_type(c.key), c.type) << c.key;
    }
}

// With no page in the table at all, nothing can be served: the host answers 500.
TEST(PageServing, NothingToServe) {
    // A value-initialised table has no slots, so even the index fallback finds nothing.
    const EmbeddedTable empty{};
    EXPECT_FALSE(serve_page_request(EmbeddedAssets(empty), "/").has_value());
    EXPECT_FALSE(serve_page_request(EmbeddedAssets(empty), "/app.js").has_value());
}

} // namespace
} // namespace kestrin
