/*
 * Gives the runtime search its view of the machine's registry and files. registry_string opens the
 * key read-only in the 32-bit view through RegistryKey, which closes it at scope end. It then
 * reads the REG_SZ value in two steps, size first and text second, and asks again when the value
 * grew in between. file_exists asks the file system for the path's attributes.
 */
#include "host/webview2/registry_probe.hpp"

#include <windows.h>

namespace kestrin::win32::wv2 {
namespace {

// An open registry key, closed once.
class RegistryKey {
public:
    // A key that fails to open leaves key_ null, which the caller tests through get().
    RegistryKey(HKEY root, const std::wstring& path) noexcept {
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key_) !=
            ERROR_SUCCESS) {
            key_ = nullptr;
        }
    }
    // No copies, so the handle is closed exactly once.
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    [[nodiscard]] HKEY get() const noexcept { return key_; }

private:
    HKEY key_ = nullptr;
};

} // namespace

std::optional<std::wstring> RegistryProbe::registry_string(RegistryRoot root,
                                                           const std::wstring& key,
                                                           std::wstring_view value) const {
    const RegistryKey open(
        root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, key);
    if (open.get() == nullptr) {
        return std::nullopt;
    }
    const std::wstring name(value);
    // The value may change between the two calls: ask again while it grows.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD bytes = 0;
        // With no buffer, this call only reports the value's size in bytes. A value of another
        // type fails here and gives none.
        LSTATUS status = RegGetValueW(open.get(), nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr,
                                      nullptr, &bytes);
        if (status != ERROR_SUCCESS) {
            return std::nullopt;
        }
        // One spare character beyond the reported size: 12 bytes give a buffer of 6 + 1 = 7 wide
        // characters.
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        status = RegGetValueW(open.get(), nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr,
                              text.data(), &bytes);
        if (status == ERROR_MORE_DATA) {
            continue;
        }
        if (status != ERROR_SUCCESS) {
            return std::nullopt;
        }
        // RegGetValueW counts the terminating null it guarantees.
        text.resize(wcsnlen(text.c_str(), text.size()));
        return text;
    }
    return std::nullopt;
}

// A missing path and a folder both give false.
bool RegistryProbe::file_exists(const std::wstring& path) const {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace kestrin::win32::wv2
