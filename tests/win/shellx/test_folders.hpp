#pragma once
// Scratch folders for the shell-integration tests, below KC_TEST_TMP.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace kestrin::win32::testing {

// KC_TEST_TMP as a Windows path: the variable holds the build machine's path, which Wine shows
// on drive Z:.
inline std::wstring test_tmp_dir() {
    const char* value = std::getenv("KC_TEST_TMP");
    std::string path = (value != nullptr && *value != '\0') ? value : ".";
    if (!path.empty() && path.front() == '/') {
        path = "Z:" + path;
    }
    std::wstring wide(path.begin(), path.end());
    for (wchar_t& unit : wide) {
        if (unit == L'/') {
            unit = L'\\';
        }
    }
    CreateDirectoryW(wide.c_str(), nullptr);
    return wide;
}

// A new empty folder below KC_TEST_TMP, named after the test and the process.
inline std::wstring fresh_folder(const std::wstring& name) {
    std::wstring path =
        test_tmp_dir() + L"\\" + name + L"-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

} // namespace kestrin::win32::testing
