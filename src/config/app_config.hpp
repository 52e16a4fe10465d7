#pragma once
// The compiled-in application configuration and the application context built from it at
// start-up. Nothing here is read from a file or changes while the program runs; the user's
// choices live in Settings.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_identity.hpp"
#include "config/embedded_assets.hpp"

namespace kestrin {

struct SemVer {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;

    [[nodiscard]] std::string text() const;
    friend auto operator<=>(const SemVer&, const SemVer&) = default;
};

// "MAJOR.MINOR.PATCH" with decimal numbers without leading zeros; none for anything else
// (pre-release and build suffixes are not used by this program).
[[nodiscard]] std::optional<SemVer> parse_semver(std::string_view text);

struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class WindowTheme : std::uint8_t { follow_system, light, dark };

// The one window. Fields left at their defaults are the values the host relies on.
struct WindowConfig {
    std::string_view label = kMainWindowLabel;
    std::string_view start_page = "index.html";
    bool create = true;
    std::string_view title = kProductName;
    LogicalSize size{1080, 700};
    std::optional<LogicalSize> min_size = LogicalSize{920, 600};
    std::optional<LogicalSize> max_size;
    bool center = true;
    bool visible = false;
    bool decorations = false;
    Rgba background{6, 7, 13, 255};
    bool shadow = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;
    bool focusable = true;
    bool file_drop = true;
    bool transparent = false;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    WindowTheme theme = WindowTheme::follow_system;
};

struct CspDirective {
    std::string_view name;
    std::string_view sources;
};

// Origin through which the web view's command channel travels on Windows; a shell that carries
// the commands over another origin (the loopback browser host) passes its own.
inline constexpr std::string_view kCommandChannelOrigin = "http://ipc.localhost";

// The page's content-security policy, in order. connect-src names the "ipc:" scheme and the
// command channel's origin, which content_security_policy() appends.
inline constexpr std::array<CspDirective, 5> kCspDirectives = {{
    {"default-src", "'self'"},
    {"connect-src", "ipc:"},
    {"style-src", "'self' 'unsafe-inline'"},
    {"img-src", "'self' data:"},
    {"script-src", "'self'"},
}};

// The policy text: directives separated by "; ", each its name, a blank and its sources.
// Script hashes are added to script-src, style hashes to style-src.
[[nodiscard]] std::string
content_security_policy(std::span<const CspHashSource> hashes = {},
                        std::string_view channel_origin = kCommandChannelOrigin);

struct SecurityConfig {
    std::string csp;                    // the base policy (no hashes)
    std::optional<std::string> dev_csp; // none
    bool global_script_interface = true;
};

// Icon files the build uses; icon.ico becomes icon group kIconGroupId of the executable.
inline constexpr std::array<std::string_view, 5> kIconFiles = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.ico"};
inline constexpr int kIconGroupId = 32512;
inline constexpr std::array<int, 6> kIconSizes = {16, 24, 32, 48, 64, 256};

// The update feed and the key that every downloaded release is verified against.
inline constexpr std::string_view kUpdateEndpoint =
    "https://updates.kestrinhq.com/update/latest.json";
// Base64 of the minisign public-key file (comment line naming the key id, then the key).
inline constexpr std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODkzNjREQjhFNjIzNkQyQQpSV1FxYlNQbXVFMD"
    "JpVEVYdEU5MnA1QUxXU3BwRFdPUEFuV1ZLL0JSSjNUbnJyZWx0cXVTTDhFRgo=";
inline constexpr std::string_view kInstallModeQuiet = "quiet";

struct UpdaterConfig {
    std::vector<std::string_view> endpoints;
    std::string_view public_key;
    std::string_view windows_install_mode;
};

struct AppConfiguration {
    std::string_view product_name = kProductName;
    std::string_view version = kVersionText;
    std::string_view identifier = kAppIdentifier;
    std::string_view description = kDescription;
    std::string_view package_name = kPackageName;
    std::string_view authors = kMakerName;
    WindowConfig window;
    SecurityConfig security;
    std::vector<std::string_view> icons;
    std::string_view frontend_dist = "../ui";
    UpdaterConfig updater;
};

struct PackageInfo {
    std::string_view name;
    SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

// An image as rows of RGBA pixels, top row first.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The one capability of the page: window "main", local origin, the core default permissions.
// The host exposes no built-in operation to the page beyond its drag region, so this is the
// record of what is granted rather than a list the host consults.
struct Capability {
    std::vector<std::string_view> windows;
    bool local_only = true;
    std::vector<std::string_view> permissions;
};

struct AppContext {
    AppConfiguration config;
    PackageInfo package;
    std::optional<RgbaImage> default_window_icon;
    Capability capability;
    EmbeddedAssets assets;
};

// The compiled-in configuration.
[[nodiscard]] AppConfiguration app_configuration();

// Loads the default window icon from the executable's icon resource; on failure returns none
// and puts the reason into the error text. The Win32 loader lives in the host.
using WindowIconLoader = std::function<std::optional<RgbaImage>(std::string& error)>;

inline constexpr std::string_view kIconLoadFailedPrefix =
    "failed to load the default window icon from the application icon resource: ";

// Assembles the application context. Without a loader (or when it fails) the context has no
// default window icon; a failure is logged on the standard error stream.
[[nodiscard]] AppContext build_app_context(EmbeddedAssets assets,
                                           const WindowIconLoader& load_icon = {});

} // namespace kestrin
