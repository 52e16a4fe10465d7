/*
 * Carries out the runtime search. It goes through the release channels in order and, within each,
 * tries per-machine before per-user. For each, it reads the registered version folder through the
 * probe and takes the folder's last path component as a version. It then checks that version
 * against the minimum and checks that the client DLL exists. Each registered but unusable entry
 * adds a reason to skipped; the first usable one fills found and ends the search. The other
 * functions build the registry key, the DLL path and the texts for messages.
 */
#include "host/webview2/runtime_lookup.hpp"

#include "host/wide_text.hpp"

namespace kestrin::win32::wv2 {

std::string_view install_scope_name(RegistryRoot root) noexcept {
    return root == RegistryRoot::local_machine ? "per-machine" : "per-user";
}

std::string RuntimeVersion::text() const {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) {
            out += '.';
        }
        out += std::to_string(parts[i]);
    }
    return out;
}

// One pass over the text: digits build value, and each of the first three dots stores it.
// "131.0.2903.70" stores 131, 0 and 2903 at its dots and 70 after the loop. At most nine digits
// per part keep value below 10^9, inside 32 bits.
std::optional<RuntimeVersion> parse_runtime_version(std::wstring_view text) noexcept {
    RuntimeVersion version;
    std::size_t part = 0;
    std::size_t digits = 0;
    std::uint32_t value = 0;
    for (const wchar_t c : text) {
        if (c >= L'0' && c <= L'9') {
            if (++digits > 9) {
                return std::nullopt;
            }
            value = value * 10 + static_cast<std::uint32_t>(c - L'0');
        } else if (c == L'.' && digits > 0 && part < 3) {
            version.parts[part++] = value;
            digits = 0;
            value = 0;
        } else {
            return std::nullopt;
        }
    }
    // "1.2.3" stops at part 2, and "1.2.3.4." ends with no digits after its last dot.
    if (part != 3 || digits == 0) {
        return std::nullopt;
    }
    version.parts[3] = value;
    return version;
}

std::wstring client_state_key(const ReleaseChannel& channel) {
    return L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" + std::wstring(channel.guid);
}

// "C:\R\131.0.2903.70" with "x64" gives
// "C:\R\131.0.2903.70\EBWebView\x64\EmbeddedBrowserWebView.dll".
std::wstring client_dll_path(std::wstring_view version_folder, std::wstring_view architecture) {
    std::wstring path(version_folder);
    path += L"\\EBWebView\\";
    path += architecture;
    path += L"\\EmbeddedBrowserWebView.dll";
    return path;
}

// skipped is empty only when no channel had a version folder registered in either root. Otherwise
// every reason is listed, joined by "; ".
std::string RuntimeSearch::failure_reason() const {
    if (skipped.empty()) {
        return "no WebView2 runtime is installed";
    }
    std::string out = "no usable WebView2 runtime: ";
    for (std::size_t i = 0; i < skipped.size(); ++i) {
        if (i != 0) {
            out += "; ";
        }
        out += skipped[i];
    }
    return out;
}

RuntimeSearch find_webview2_runtime(const RuntimeProbe& probe, std::wstring_view architecture) {
    RuntimeSearch search;
    for (const ReleaseChannel& channel : kReleaseChannels) {
        const std::wstring key = client_state_key(channel);
        // The root loop is inside the channel loop, so a per-user stable entry is tried before a
        // per-machine beta one.
        for (const RegistryRoot root : {RegistryRoot::local_machine, RegistryRoot::current_user}) {
            std::optional<std::wstring> folder =
                probe.registry_string(root, key, kVersionFolderValue);
            // Missing or empty values are not added to skipped, which is why skipped lists only
            // registered entries.
            if (!folder || folder->empty()) {
                continue; // nothing registered here
            }
            // The folder is registered without a trailing separator; one would hide the
            // version, so it is dropped.
            while (!folder->empty() && (folder->back() == L'\\' || folder->back() == L'/')) {
                folder->pop_back();
            }
            const std::string where =
                std::string(channel.name) + " (" + std::string(install_scope_name(root)) + ")";
            // Either separator counts; a folder with neither is parsed whole as the version.
            const std::size_t cut = folder->find_last_of(L"\\/");
            const std::wstring_view last = cut == std::wstring::npos
                                               ? std::wstring_view(*folder)
                                               : std::wstring_view(*folder).substr(cut + 1);
            const std::optional<RuntimeVersion> version = parse_runtime_version(last);
            if (!version) {
                search.skipped.push_back(where + ": the folder " + to_utf8(*folder) +
                                         " names no version");
                continue;
            }
            if (*version < kMinimumRuntimeVersion) {
                search.skipped.push_back(where + ": version " + version->text() +
                                         " is older than " + kMinimumRuntimeVersion.text());
                continue;
            }
            std::wstring dll = client_dll_path(*folder, architecture);
            if (!probe.file_exists(dll)) {
                search.skipped.push_back(where + ": " + to_utf8(dll) + " is missing");
                continue;
            }
            search.found =
                FoundRuntime{channel.name, root, *version, std::move(*folder), std::move(dll)};
            return search;
        }
    }
    return search;
}

std::string describe_runtime(const FoundRuntime& runtime) {
    return "WebView2 runtime " + runtime.version.text() + " (" + std::string(runtime.channel) +
           ", " + std::string(install_scope_name(runtime.root)) + ")";
}

} // namespace kestrin::win32::wv2
