/*
 * Writes or removes the Explorer verbs and the start-with-Windows entry under a given root key.
 * current_exe_path reads the module path with a growing buffer. set_registry_string creates the
 * key and writes one REG_SZ value through a RegistryKey that closes the handle.
 * apply_shell_integration walks kVerbTable, writing or deleting each verb tree, then the Run
 * value, and finally notifies the Shell. The quoted executable path is built once and reused in
 * the Icon value, in every command and in the Run value.
 */
#include "shellx/shell_integration.hpp"

#include <shlobj.h>

#include <vector>

#include "config/app_identity.hpp"
#include "shellx/win_text.hpp"
#include "sys/win32/wide.hpp"

namespace kestrin::win32 {

namespace {

// An open registry key, closed on every way out.
class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    [[nodiscard]] HKEY* put() noexcept { return &key_; }
    [[nodiscard]] HKEY get() const noexcept { return key_; }

private:
    HKEY key_ = nullptr;
};

// Adds double quotes so that a path with spaces stays one argument: C:\Program Files\k.exe becomes
// "C:\Program Files\k.exe".
std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

} // namespace

std::string current_exe_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    // GetModuleFileNameW truncates silently, so the buffer doubles until the path fits: 260, 520,
    // … 16640 units are tried, and the next size, 33280, ends the loop with an empty answer.
    while (buffer.size() <= 32768) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        // A length equal to the buffer size means truncation, so only a shorter length counts as
        // the whole path.
        if (length < buffer.size()) {
            return units_to_text(buffer.data(), length);
        }
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

void set_registry_string(std::string_view subkey, std::optional<std::string_view> name,
                         std::string_view text) {
    set_registry_string(HKEY_CURRENT_USER, subkey, name, text);
}

void set_registry_string(HKEY root, std::string_view subkey, std::optional<std::string_view> name,
                         std::string_view text) {
    RegistryKey key;
    // RegCreateKeyExW opens the key when it exists and creates it with any missing parents
    // otherwise; on failure nothing is written.
    if (RegCreateKeyExW(root, to_wide(subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
        return;
    }
    // With no name, a null value name is passed below, which sets the key's default value.
    const std::wstring value_name = name ? to_wide(*name) : std::wstring();
    const std::wstring data = to_wide(text);
    // REG_SZ data counts its terminating NUL: "abc" is (3 + 1) * 2 = 8 bytes.
    const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    (void)RegSetValueExW(key.get(), name ? value_name.c_str() : nullptr, 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(data.c_str()), bytes);
}

void apply_shell_integration(bool context_menu, bool autostart) {
    apply_shell_integration(HKEY_CURRENT_USER, current_exe_path(), context_menu, autostart);
}

void apply_shell_integration(HKEY root, std::string_view exe_path, bool context_menu,
                             bool autostart) {
    // Without a path, every verb and the Run value are removed rather than written with an empty
    // command.
    const bool have_path = !exe_path.empty();
    const std::string exe = quoted(exe_path);
    for (const VerbRow& row : kVerbTable) {
        std::string key(kClassesKey);
        key += row.key;
        // Otherwise RegDeleteTreeW removes the verb key together with its command subkey; a key
        // that is already absent is no error worth acting on.
        if (context_menu && have_path) {
            set_registry_string(root, key, std::nullopt, row.label);
            // ",0" selects the executable's first icon resource.
            set_registry_string(root, key, "Icon", exe + ",0");
            if (row.multi_select) {
                set_registry_string(root, key, "MultiSelectModel", "Player");
            }
            // For example, "C:\k.exe" --paste "%V".
            std::string command = exe;
            command += ' ';
            command += row.option;
            command += ' ';
            command += quoted(row.placeholder);
            set_registry_string(root, key + "\\command", std::nullopt, command);
        } else {
            (void)RegDeleteTreeW(root, to_wide(key).c_str());
        }
    }
    if (autostart && have_path) {
        set_registry_string(root, kRunKey, kProductName, exe + " --tray");
    } else {
        (void)RegDeleteKeyValueW(root, to_wide(kRunKey).c_str(), to_wide(kProductName).c_str());
    }
    // Explorer caches verb registrations; this notification makes it reread them.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

} // namespace kestrin::win32
