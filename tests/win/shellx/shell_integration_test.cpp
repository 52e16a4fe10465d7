// The Explorer verbs and the start-with-Windows value: written, read back and removed exactly.
// Most cases work below a scratch key of their own, so that no user's real entries are touched
// wherever the tests run; one case writes the real per-user keys, and only under Wine, whose
// prefix the test runner makes for each build.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "shellx/shell_integration.hpp"
#include "sys/win32/wide.hpp"

namespace kestrin::win32 {
namespace {

// One registry value as stored: its type, plus its raw data read as UTF-16 units. The defaulted ==
// lets whole snapshots be compared with EXPECT_EQ.
struct Value {
    DWORD type;
    std::wstring data; // the stored UTF-16 units, terminating NUL included
    bool operator==(const Value&) const = default;
};
// "key path|value name" -> value; keys without values do not appear.
using Snapshot = std::map<std::wstring, Value>;

// Adds every value of key, and recursively of its subkeys, to out under "path|name", where path is
// relative to the key first passed in. Each value is read twice, first for its size and then into
// a buffer one wchar_t larger. The second call's stored count, not the first size, decides how
// many units are kept, and an odd trailing byte is dropped by the division.
void collect(HKEY key, const std::wstring& path, Snapshot& out) {
    // Enumeration stops at the first call that does not succeed, normally when no items are left.
    for (DWORD index = 0;; ++index) {
        // 16384 leaves room for the longest value name the registry allows, plus the terminator.
        wchar_t name[16384];
        DWORD name_length = 16384;
        DWORD type = 0;
        DWORD size = 0;
        if (RegEnumValueW(key, index, name, &name_length, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS) {
            break;
        }
        std::vector<BYTE> data(size + sizeof(wchar_t));
        // name_length is both input and output, so it must be reset before the second call.
        name_length = 16384;
        DWORD stored = size;
        RegEnumValueW(key, index, name, &name_length, nullptr, &type, data.data(), &stored);
        std::wstring units(stored / sizeof(wchar_t), L'\0');
        std::memcpy(units.data(), data.data(), units.size() * sizeof(wchar_t));
        out[path + L"|" + std::wstring(name, name_length)] = Value{type, units};
    }
    for (DWORD index = 0;; ++index) {
        // 256 covers the registry's limit on key name length, plus the terminator.
        wchar_t name[256];
        DWORD name_length = 256;
        if (RegEnumKeyExW(key, index, name, &name_length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        HKEY child = nullptr;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS) {
            // The root's own subkeys get no leading backslash, so snapshot paths take the same
            // form as kVerbKeys and kRun.
            collect(child, path.empty() ? name : path + L"\\" + name, out);
            RegCloseKey(child);
        }
    }
}

Snapshot snapshot(HKEY root) {
    Snapshot out;
    collect(root, L"", out);
    return out;
}

// A key without values leaves no trace in a snapshot, so whether it exists is checked separately.
bool key_exists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// The data includes the terminating NUL, matching what collect reads back, so every expected
// string needs it appended.
Value sz(const std::wstring& text) {
    return Value{REG_SZ, text + L'\0'};
}

// The six verb keys that the integration creates and removes as whole keys.
const wchar_t* const kVerbKeys[] = {
    L"Software\\Classes\\Directory\\Background\\shell\\KESTRINCopier.Paste",
    L"Software\\Classes\\Directory\\shell\\KESTRINCopier.Paste",
    L"Software\\Classes\\*\\shell\\KESTRINCopier.CopyTo",
    L"Software\\Classes\\*\\shell\\KESTRINCopier.MoveTo",
    L"Software\\Classes\\Directory\\shell\\KESTRINCopier.CopyTo",
    L"Software\\Classes\\Directory\\shell\\KESTRINCopier.MoveTo",
};
const std::wstring kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// What the verbs must hold for an executable (its quoted form given).
Snapshot expected_verbs(const std::wstring& q) {
    // Every verb's Icon is the quoted executable with index 0.
    const std::wstring icon = q + L",0";
    const std::wstring bg = L"Software\\Classes\\Directory\\Background\\shell\\KESTRINCopier.Paste";
    const std::wstring dp = L"Software\\Classes\\Directory\\shell\\KESTRINCopier.Paste";
    const std::wstring fc = L"Software\\Classes\\*\\shell\\KESTRINCopier.CopyTo";
    const std::wstring fm = L"Software\\Classes\\*\\shell\\KESTRINCopier.MoveTo";
    const std::wstring dc = L"Software\\Classes\\Directory\\shell\\KESTRINCopier.CopyTo";
    const std::wstring dm = L"Software\\Classes\\Directory\\shell\\KESTRINCopier.MoveTo";
    // Each verb key holds the menu text as its default value, plus a command subkey whose default
    // runs the quoted executable with one switch. The background verb passes %V and the others
    // pass %1. The Copy to and Move to verbs also set MultiSelectModel to Player.
    return {
        {bg + L"|", sz(L"KESTRIN Paste here")},
        {bg + L"|Icon", sz(icon)},
        {bg + L"\\command|", sz(q + L" --paste \"%V\"")},
        {dp + L"|", sz(L"KESTRIN Paste into this folder")},
        {dp + L"|Icon", sz(icon)},
        {dp + L"\\command|", sz(q + L" --paste \"%1\"")},
        {fc + L"|", sz(L"KESTRIN Copy to\u2026")},
        {fc + L"|Icon", sz(icon)},
        {fc + L"|MultiSelectModel", sz(L"Player")},
        {fc + L"\\command|", sz(q + L" --copyto \"%1\"")},
        {fm + L"|", sz(L"KESTRIN Move to\u2026")},
        {fm + L"|Icon", sz(icon)},
        {fm + L"|MultiSelectModel", sz(L"Player")},
        {fm + L"\\command|", sz(q + L" --moveto \"%1\"")},
        {dc + L"|", sz(L"KESTRIN Copy to\u2026")},
        {dc + L"|Icon", sz(icon)},
        {dc + L"|MultiSelectModel", sz(L"Player")},
        {dc + L"\\command|", sz(q + L" --copyto \"%1\"")},
        {dm + L"|", sz(L"KESTRIN Move to\u2026")},
        {dm + L"|Icon", sz(icon)},
        {dm + L"|MultiSelectModel", sz(L"Player")},
        {dm + L"\\command|", sz(q + L" --moveto \"%1\"")},
    };
}

Snapshot expected_run(const std::wstring& q) {
    return {{kRun + L"|KESTRIN Copier", sz(q + L" --tray")}};
}

// On a duplicate key the entry from a wins, because map::insert skips keys that already exist.
// Every call here merges snapshots with no keys in common.
Snapshot merged(Snapshot a, const Snapshot& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// A private key below HKEY_CURRENT_USER standing in for the hive's root; removed afterwards.
class ScratchRoot : public ::testing::Test {
protected:
    // The scratch key is named after the process id so that parallel test processes stay apart.
    // root then stands in for HKEY_CURRENT_USER in the apply calls.
    void SetUp() override {
        path_ =
            L"Software\\KESTRIN Copier Tests\\registry-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &root, nullptr),
                  ERROR_SUCCESS);
    }
    // Deletes this process's tree, then tries the shared parent. RegDeleteKeyW fails while the
    // parent still has subkeys, so keys of other running processes survive.
    void TearDown() override {
        if (root != nullptr) {
            RegCloseKey(root);
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\KESTRIN Copier Tests");
    }

    HKEY root = nullptr;
    const std::string exe = "C:\\Program Files\\KESTRIN Copier\\kestrin-copier.exe";
    const std::wstring quoted_exe = L"\"C:\\Program Files\\KESTRIN Copier\\kestrin-copier.exe\"";

private:
    std::wstring path_;
};

// Each case starts from everything switched on and applies its own setting twice. The result must
// not depend on the earlier state, and the second apply must change nothing.
TEST_F(ScratchRoot, WritesExactlyWhatEachSettingAsksFor) {
    const struct {
        bool context_menu;
        bool autostart;
        Snapshot expected;
    } cases[] = {
        {true, true, merged(expected_verbs(quoted_exe), expected_run(quoted_exe))},
        {true, false, expected_verbs(quoted_exe)},
        {false, true, expected_run(quoted_exe)},
        {false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("context_menu ") + (c.context_menu ? "on" : "off") +
                     ", autostart " + (c.autostart ? "on" : "off"));
        // From everything on, and again from the result: the same content either way.
        apply_shell_integration(root, exe, true, true);
        apply_shell_integration(root, exe, c.context_menu, c.autostart);
        EXPECT_EQ(snapshot(root), c.expected);
        apply_shell_integration(root, exe, c.context_menu, c.autostart);
        EXPECT_EQ(snapshot(root), c.expected);
        // Checked as keys as well, because a verb key left with no values would not appear in the
        // snapshot.
        for (const wchar_t* verb : kVerbKeys) {
            EXPECT_EQ(key_exists(root, verb), c.context_menu) << from_wide(verb);
        }
    }
}

// Entries of other programs sit under the same parent keys. others is the snapshot taken before
// any apply, so switching both settings off must return exactly to it.
TEST_F(ScratchRoot, RemovalLeavesOtherVerbsAndRunValuesAlone) {
    const std::wstring sibling = L"Software\\Classes\\Directory\\shell\\OtherVerb";
    set_registry_string(root, from_wide(sibling), std::nullopt, "Other verb");
    set_registry_string(root, from_wide(sibling + L"\\command"), std::nullopt, "other.exe \"%1\"");
    set_registry_string(root, from_wide(kRun), "Other App", "\"C:\\Other\\other.exe\"");
    const Snapshot others = snapshot(root);

    apply_shell_integration(root, exe, true, true);
    EXPECT_EQ(snapshot(root),
              merged(merged(others, expected_verbs(quoted_exe)), expected_run(quoted_exe)));
    apply_shell_integration(root, exe, false, false);
    EXPECT_EQ(snapshot(root), others);
}

// An empty executable path writes nothing, and it removes what the earlier apply wrote, just as
// both settings off would.
TEST_F(ScratchRoot, UnknownExecutablePathCountsAsBothOff) {
    apply_shell_integration(root, exe, true, true);
    apply_shell_integration(root, "", true, true);
    EXPECT_EQ(snapshot(root), Snapshot{});
}

// A nullopt name writes the default value. Its text has characters outside ASCII and outside the
// BMP, which tests the conversion to UTF-16. The second write to Named replaces the empty value
// written before it.
TEST_F(ScratchRoot, SetRegistryStringWritesNamedAndDefaultValues) {
    set_registry_string(root, "A\\B\\C", std::nullopt, "default \u00e9\U0001F600");
    set_registry_string(root, "A\\B\\C", "Named", "");
    set_registry_string(root, "A\\B\\C", "Named", "second");
    EXPECT_EQ(snapshot(root), (Snapshot{{L"A\\B\\C|", sz(L"default \u00e9\U0001F600")},
                                        {L"A\\B\\C|Named", sz(L"second")}}));
}

// Only Wine's ntdll exports wine_get_version, so finding that export tells Wine apart from
// Windows.
bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Calls the overloads without a root, which act on HKEY_CURRENT_USER for the running executable.
// The real hive holds other entries, so only the verb subtrees and the one Run value are compared.
TEST(ShellIntegrationUserHive, AppliesAndRemovesTheRealEntriesForThisExecutable) {
    if (!running_under_wine()) {
        GTEST_SKIP() << "writes the per-user hive; runs only in the test runner's Wine prefix";
    }
    const std::wstring quoted = L"\"" + to_wide(current_exe_path()) + L"\"";
    // Longer than its two quotes, so current_exe_path returned a non-empty path.
    ASSERT_GT(quoted.size(), 2U);

    apply_shell_integration(true, true);
    Snapshot written;
    for (const wchar_t* verb : kVerbKeys) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, verb, 0, KEY_READ, &key), ERROR_SUCCESS);
        collect(key, std::wstring(verb), written);
        RegCloseKey(key);
    }
    HKEY run = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kRun.c_str(), 0, KEY_READ, &run), ERROR_SUCCESS);
    Snapshot run_values;
    collect(run, kRun, run_values);
    RegCloseKey(run);
    EXPECT_EQ(written, expected_verbs(quoted));
    EXPECT_EQ(run_values.at(kRun + L"|KESTRIN Copier"), sz(quoted + L" --tray"));

    apply_shell_integration(false, false);
    for (const wchar_t* verb : kVerbKeys) {
        EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, verb)) << from_wide(verb);
    }
    // RRF_RT_ANY accepts every type, so ERROR_FILE_NOT_FOUND can only mean the value is gone.
    wchar_t data[8];
    DWORD size = sizeof(data);
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRun.c_str(), L"KESTRIN Copier", RRF_RT_ANY, nullptr,
                           data, &size),
              ERROR_FILE_NOT_FOUND);
}

} // namespace
} // namespace kestrin::win32
