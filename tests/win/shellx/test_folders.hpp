#pragma once
// Scratch folders for the shell-integration tests, below KC_TEST_TMP.
#include <windows.h>

#include <string>

#include "support/win_scratch.hpp"
#include "sys/win32/wide.hpp"

namespace kestrin::win32::testing {

// KC_TEST_TMP as a Windows path, made if missing.
inline std::wstring test_tmp_dir() {
    std::wstring path = to_wide(kestrin::test::test_tmp_dir());
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

// A new empty folder below KC_TEST_TMP, named after the test and the process.
inline std::wstring fresh_folder(const std::wstring& name) {
    std::wstring path =
        test_tmp_dir() + L"\\" + name + L"-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

} // namespace kestrin::win32::testing
