// The relaunch marker through the real Win32 backend: written where the next start looks for
// it, in a data folder that does not exist yet and whose path is not ASCII, then consumed.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/win_scratch.hpp"
#include "sys/win32/backend.hpp"
#include "sys/win32/wide.hpp"
#include "updater/relaunch_marker.hpp"

namespace kestrin {
namespace {

using win32::to_wide;

std::optional<std::wstring> env(const wchar_t* name) {
    wchar_t buffer[32768];
    // Clearing the error first lets a zero length mean "unset" only when the call itself reports
    // ERROR_ENVVAR_NOT_FOUND, so an empty variable still comes back as an empty string.
    SetLastError(0);
    const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    return std::wstring(buffer, n);
}

TEST(RealRelaunchMarker, WrittenThenConsumedByTheNextStart) {
    const FileSystem& fs = win32::real_file_system();
    const System& sys = win32::real_system();
    const std::string tmp = test::test_tmp_dir();
    CreateDirectoryW(to_wide(tmp).c_str(), nullptr);
    const std::string root = tmp + "\\relaunch-" + std::to_string(GetCurrentProcessId());
    test::remove_tree(fs, root);
    ASSERT_TRUE(CreateDirectoryW(to_wide(root).c_str(), nullptr));
    const std::optional<std::wstring> saved_appdata = env(L"APPDATA");
    // Nothing under this path exists yet, and it holds non-ASCII characters, so the write must
    // create the missing folders through wide-character paths.
    const std::string appdata = root + "\\Zoë ✓\\AppData\\Roaming";
    ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", to_wide(appdata).c_str()));
    const std::string path = appdata + "\\com.kestrinhq.copier\\relaunch.json";

    // The marker embeds the current second, so bracketing the write lets the loop accept any
    // second it may have used: before 100 and after 101 try both texts.
    const std::uint64_t before = sys.unix_seconds();
    write_relaunch_marker(fs, sys, true);
    const std::uint64_t after = sys.unix_seconds();
    const SysResult<std::string> bytes = fs.read_file(path);
    ASSERT_TRUE(bytes.ok());
    bool written_now = false;
    for (std::uint64_t t = before; t <= after; ++t) {
        written_now = written_now || bytes.value == relaunch_marker_text(true, t);
    }
    EXPECT_TRUE(written_now) << bytes.value;

    // Reading a marker written with true yields show and deletes the file, so a second read finds
    // none.
    EXPECT_EQ(read_relaunch_marker(fs, sys), RelaunchResult::show);
    EXPECT_EQ(GetFileAttributesW(to_wide(path).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(read_relaunch_marker(fs, sys), RelaunchResult::none);

    // A marker written with false is removed by delete without being read; deleting again must not
    // fail.
    write_relaunch_marker(fs, sys, false);
    delete_relaunch_marker(fs, sys);
    EXPECT_EQ(GetFileAttributesW(to_wide(path).c_str()), INVALID_FILE_ATTRIBUTES);
    delete_relaunch_marker(fs, sys); // nothing left to delete

    // Passing nullptr removes APPDATA when it was unset before the test.
    SetEnvironmentVariableW(L"APPDATA", saved_appdata ? saved_appdata->c_str() : nullptr);
    test::remove_tree(fs, root);
}

} // namespace
} // namespace kestrin
