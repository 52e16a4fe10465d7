#pragma once
// Finding an installed Evergreen WebView2 runtime without the loader DLL, the way the loader
// does it: for each release channel, most stable first, the version folder that EdgeUpdate
// registered under ClientState (per-machine before per-user), skipping versions below the
// minimum and folders without the runtime's client DLL. The first usable entry wins.
//
// The registry and the file system are reached through RuntimeProbe, so the search runs
// against fakes in tests; registry_probe.hpp holds the real one.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::win32::wv2 {

enum class RegistryRoot : std::uint8_t { local_machine, current_user };

// "per-machine" or "per-user".
[[nodiscard]] std::string_view install_scope_name(RegistryRoot root) noexcept;

// a.b.c.d, four decimal numbers, compared number by number.
struct RuntimeVersion {
    std::array<std::uint32_t, 4> parts{};
    friend auto operator<=>(const RuntimeVersion&, const RuntimeVersion&) = default;
    [[nodiscard]] std::string text() const;
};

// Exactly four dot-separated runs of 1 to 9 decimal digits; none for anything else.
[[nodiscard]] std::optional<RuntimeVersion> parse_runtime_version(std::wstring_view text) noexcept;

// The oldest runtime the loader accepts.
inline constexpr RuntimeVersion kMinimumRuntimeVersion{{86, 0, 616, 0}};

struct ReleaseChannel {
    std::string_view name;
    std::wstring_view guid; // with braces, as the registry key names it
};

// The channels in the loader's default order: the WebView2 runtime itself, then the preview
// Edge builds that may back a WebView2 for testing, then the internal channel.
inline constexpr std::array<ReleaseChannel, 5> kReleaseChannels = {{
    {"stable", L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {"beta", L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
    {"dev", L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
    {"canary", L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"},
    {"internal", L"{BE59E8FD-089A-411B-A3B0-051D9E417818}"},
}};

// The key (below HKLM or HKCU, in the 32-bit registry view) and the value naming a channel's
// version folder.
[[nodiscard]] std::wstring client_state_key(const ReleaseChannel& channel);
inline constexpr std::wstring_view kVersionFolderValue = L"EBWebView";

// The client DLL inside a version folder, for this process's architecture ("x64").
[[nodiscard]] std::wstring client_dll_path(std::wstring_view version_folder,
                                           std::wstring_view architecture);

class RuntimeProbe {
public:
    RuntimeProbe() = default;
    RuntimeProbe(const RuntimeProbe&) = delete;
    RuntimeProbe& operator=(const RuntimeProbe&) = delete;
    virtual ~RuntimeProbe() = default;

    // The REG_SZ value of the key (32-bit view), or none when the key or value is missing or of
    // another type.
    [[nodiscard]] virtual std::optional<std::wstring>
    registry_string(RegistryRoot root, const std::wstring& key, std::wstring_view value) const = 0;
    // Whether a file (not a folder) exists at the path.
    [[nodiscard]] virtual bool file_exists(const std::wstring& path) const = 0;
};

struct FoundRuntime {
    std::string_view channel;
    RegistryRoot root = RegistryRoot::local_machine;
    RuntimeVersion version;
    std::wstring version_folder;
    std::wstring client_dll;
};

struct RuntimeSearch {
    std::optional<FoundRuntime> found;
    // Each registered entry that was passed over, and why (in search order).
    std::vector<std::string> skipped;

    // Why nothing was found: "no WebView2 runtime is installed" or the skipped entries.
    [[nodiscard]] std::string failure_reason() const;
};

[[nodiscard]] RuntimeSearch find_webview2_runtime(const RuntimeProbe& probe,
                                                  std::wstring_view architecture = L"x64");

// One line that names the runtime: "WebView2 runtime 131.0.2903.70 (stable, per-machine)".
[[nodiscard]] std::string describe_runtime(const FoundRuntime& runtime);

} // namespace kestrin::win32::wv2
