// The compiled-in configuration and the application context built from it.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "config/app_config.hpp"
#include "unit/config/file_bytes.hpp"

namespace kestrin {
namespace {

// Decodes standard Base64 by shifting each symbol's 6 bits into an accumulator and emitting one
// byte whenever 8 or more bits are pending. Stopping at the first '=' drops the padding, and fewer
// than 8 leftover bits are discarded. Only the newest bits are ever read, so older bits shifting
// out of the 32-bit accumulator do no harm. Example: symbols worth 19, 22, 4 leave 6 bits after
// the first, then 12, so a byte is emitted and 4 are kept, then 10, so a byte is emitted and 2 are
// kept.
std::string base64_decode(std::string_view text) {
    const std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') {
            break;
        }
        const std::size_t v = alphabet.find(c);
        // EXPECT_NE records the failure but does not stop the loop, so the bytes produced after a
        // foreign character carry no meaning.
        EXPECT_NE(v, std::string_view::npos) << "not standard Base64: " << c;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// The description is only checked for its prefix and the authors only for being non-empty, so
// their wording can change without touching this test.
TEST(AppConfig, PackageInformation) {
    const AppConfiguration c = app_configuration();
    EXPECT_EQ(c.product_name, "KESTRIN Copier");
    EXPECT_EQ(c.version, "1.1.1");
    EXPECT_EQ(c.package_name, "kestrin-copier");
    EXPECT_TRUE(c.description.starts_with("KESTRIN Copier - ")) << c.description;
    EXPECT_FALSE(c.authors.empty());

    // A reverse-domain identifier of 20 characters: lower-case labels joined by dots, the
    // last one the product word.
    const std::string_view id = c.identifier;
    // Together these checks allow exactly three labels: the length, the fixed last label and two
    // dots. The loop then rejects digits, hyphens and capitals anywhere.
    EXPECT_EQ(id.size(), 20u);
    EXPECT_TRUE(id.ends_with(".copier")) << id;
    EXPECT_EQ(std::count(id.begin(), id.end(), '.'), 2) << id;
    for (const char ch : id) {
        EXPECT_TRUE(ch == '.' || std::islower(static_cast<unsigned char>(ch))) << id;
    }
    // Users' data folders are named after it: a change would leave their settings and
    // history behind.
    EXPECT_EQ(std::string(id), "com.kestrinhq.copier");
}

// A version parses only as exactly three dot-separated decimal parts, each fitting 32 bits, with
// no leading zero, empty part, prefix, suffix or surrounding space. The two large cases bracket
// the limit: 4294967295 parses and one more does not.
TEST(AppConfig, Versions) {
    const struct {
        const char* text;
        std::optional<SemVer> parsed;
    } cases[] = {
        {"1.1.1", SemVer{1, 1, 1}},
        {"0.0.0", SemVer{0, 0, 0}},
        {"10.20.300", SemVer{10, 20, 300}},
        {"4294967295.0.1", SemVer{4294967295u, 0, 1}},
        {"4294967296.0.1", std::nullopt},
        {"1.1", std::nullopt},
        {"1.1.1.0", std::nullopt},
        {"01.1.1", std::nullopt},
        {"1..1", std::nullopt},
        {"1.1.1-beta", std::nullopt},
        {"v1.1.1", std::nullopt},
        {"", std::nullopt},
        {" 1.1.1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_semver(c.text), c.parsed) << c.text;
    }
    EXPECT_EQ(SemVer({1, 1, 1}).text(), "1.1.1");
    // Ordering compares major, then minor, then patch: 1.9.9 sorts below 2.0.0 even though its
    // lower parts are larger.
    EXPECT_LT(SemVer({1, 1, 1}), SemVer({1, 2, 0}));
    EXPECT_LT(SemVer({1, 9, 9}), SemVer({2, 0, 0}));
}

TEST(AppConfig, MainWindow) {
    const WindowConfig w = app_configuration().window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.start_page, "index.html");
    EXPECT_EQ(w.title, "KESTRIN Copier");
    EXPECT_EQ(w.size, (LogicalSize{1080, 700}));
    EXPECT_EQ(w.min_size, (LogicalSize{920, 600}));
    EXPECT_FALSE(w.max_size.has_value());
    EXPECT_EQ(w.background, (Rgba{6, 7, 13, 255}));
    // The window is created but starts hidden and without native decorations, so the page must
    // show it and draw its own frame.
    EXPECT_TRUE(w.create && w.center && w.shadow && w.resizable && w.maximizable && w.minimizable &&
                w.closable && w.focus && w.focusable && w.file_drop);
    EXPECT_FALSE(w.visible || w.decorations || w.transparent || w.fullscreen || w.maximized ||
                 w.always_on_top || w.always_on_bottom || w.skip_taskbar);
    EXPECT_EQ(w.theme, WindowTheme::follow_system);
}

TEST(AppConfig, SecurityPolicy) {
    const AppConfiguration c = app_configuration();
    EXPECT_EQ(c.security.csp,
              "default-src 'self'; connect-src ipc: http://ipc.localhost; style-src 'self' "
              "'unsafe-inline'; img-src 'self' data:; script-src 'self'");
    EXPECT_FALSE(c.security.dev_csp.has_value());
    EXPECT_TRUE(c.security.global_script_interface);

    // The hashes are copied into the policy verbatim and in the given order, each appended to the
    // end of its own directive. The other directives stay as in the base policy.
    const CspHashSource hashes[] = {{CspHashKind::style, "'sha256-S'"},
                                    {CspHashKind::script, "'sha256-A'"},
                                    {CspHashKind::script, "'sha256-B'"}};
    EXPECT_EQ(content_security_policy(hashes),
              "default-src 'self'; connect-src ipc: http://ipc.localhost; style-src 'self' "
              "'unsafe-inline' 'sha256-S'; img-src 'self' data:; script-src 'self' "
              "'sha256-A' 'sha256-B'");
}

TEST(AppConfig, IconsAndUpdater) {
    const AppConfiguration c = app_configuration();
    // The comparison is on the whole vector, so adding, removing or reordering an icon path breaks
    // it.
    EXPECT_EQ(c.icons, (std::vector<std::string_view>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
    EXPECT_EQ(c.frontend_dist, "../ui");

    ASSERT_EQ(c.updater.endpoints.size(), 1u);
    const std::string_view url = c.updater.endpoints[0];
    EXPECT_TRUE(url.starts_with("https://")) << url;
    EXPECT_TRUE(url.ends_with("/update/latest.json")) << url;
    EXPECT_EQ(url.find('/', 8), url.size() - std::string_view("/update/latest.json").size());
    EXPECT_EQ(c.updater.windows_install_mode, "quiet");

    // The public key: 152 characters of standard Base64 encoding a minisign public-key file,
    // whose comment names the same key id as the key itself carries.
    const std::string_view key = c.updater.public_key;
    // Without '=' padding, 152 Base64 characters decode to 114 bytes: a comment line and then a
    // second, Base64-encoded line.
    EXPECT_EQ(key.size(), 152u);
    const std::string file = base64_decode(key);
    const std::size_t nl = file.find('\n');
    ASSERT_NE(nl, std::string::npos);
    const std::string comment = file.substr(0, nl);
    const std::string prefix = "untrusted comment: minisign public key ";
    ASSERT_TRUE(comment.starts_with(prefix)) << comment;
    const std::string id_hex = comment.substr(prefix.size());
    ASSERT_EQ(id_hex.size(), 16u);
    ASSERT_TRUE(file.ends_with("\n"));
    // Takes the second line without its trailing newline, because base64_decode would reject the
    // newline as a foreign character.
    const std::string raw = base64_decode(file.substr(nl + 1, file.size() - nl - 2));
    ASSERT_EQ(raw.size(), 42u); // "Ed", 8-byte key id, 32-byte Ed25519 key
    EXPECT_EQ(raw.substr(0, 2), "Ed");
    std::string key_id;
    static const char* digits = "0123456789ABCDEF";
    // Reading bytes 9 down to 2 reverses the 8 id bytes. Each byte becomes two upper-case hex
    // digits, for example 0x3A becomes "3A", so the comment must print the id in upper case.
    for (int i = 9; i >= 2; --i) { // the id is stored little-endian, printed most significant first
        const auto b = static_cast<unsigned char>(raw[static_cast<std::size_t>(i)]);
        key_id += digits[b >> 4];
        key_id += digits[b & 15];
    }
    EXPECT_EQ(key_id, id_hex);

    // It is the key file kept with the resources (whose secret half never enters the tree).
    const std::string kept =
        test::file_text(std::string(KC_SOURCE_DIR) + "/src/config/resources/update-key.pub");
    EXPECT_EQ(file, kept);
}

TEST(AppConfig, ContextWithIcon) {
    // The stub loader ignores its error string and always returns a 2 by 1 image, whose 8 bytes
    // are two RGBA pixels.
    WindowIconLoader loader = [](std::string&) -> std::optional<RgbaImage> {
        return RgbaImage{2, 1, {1, 2, 3, 255, 4, 5, 6, 255}};
    };
    testing::internal::CaptureStderr();
    const AppContext ctx = build_app_context(embedded_assets(), loader);
    // On the success path build_app_context must write nothing to stderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(ctx.default_window_icon.has_value());
    EXPECT_EQ(ctx.default_window_icon->width, 2u);
    EXPECT_EQ(ctx.package.version, (SemVer{1, 1, 1}));
    EXPECT_EQ(ctx.package.name, "KESTRIN Copier");
    // The capability covers only the "main" window label and only local content.
    EXPECT_EQ(ctx.capability.windows, (std::vector<std::string_view>{"main"}));
    EXPECT_TRUE(ctx.capability.local_only);
    // Assets are looked up by a path with a leading slash.
    EXPECT_TRUE(ctx.assets.get("/index.html").has_value());
    // The key the updater will trust is the project's own key file.
    const std::string_view key = ctx.config.updater.public_key;
    EXPECT_EQ(base64_decode(key),
              test::file_text(std::string(KC_SOURCE_DIR) + "/src/config/resources/update-key.pub"));
}

TEST(AppConfig, ContextWithoutIconLogsAndGoesOn) {
    // The loader signals failure by filling its error string and returning nullopt.
    WindowIconLoader failing = [](std::string& error) -> std::optional<RgbaImage> {
        error = "resource not found";
        return std::nullopt;
    };
    testing::internal::CaptureStderr();
    const AppContext ctx = build_app_context(embedded_assets(), failing);
    // The error text is appended to a fixed message and followed by a newline. Building the
    // context continues, so a missing icon is never fatal.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "failed to load the default window icon from the application icon resource: "
              "resource not found\n");
    EXPECT_FALSE(ctx.default_window_icon.has_value());
    EXPECT_TRUE(ctx.assets.get("/app.js").has_value());
}

} // namespace
} // namespace kestrin
