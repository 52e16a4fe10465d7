// The write probe on real folders: writable, read-only (prepared by the test fixture on the
// build machine), missing, and with a leftover probe file of the same name.
#include <gtest/gtest.h>

#include <string>

#include "shellx/win_text.hpp"
#include "shellx/write_probe.hpp"
#include "sys/win32/wide.hpp"
#include "test_folders.hpp"

namespace kestrin::win32 {
namespace {

using testing::fresh_folder;
using testing::test_tmp_dir;

// The leftover test relies on this being the name the probe uses in this process, so that the
// probe meets a file it did not make.
std::wstring probe_name() {
    return L".kestrin-copier-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether any probe file (of any process) is in the folder.
bool holds_probe_file(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    // The wildcard catches probe files of any process. Only whether one exists matters, so the
    // search handle is closed at once.
    HANDLE search = FindFirstFileW((folder + L"\\.kestrin-copier-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);
    return true;
}

// Tried with and without a trailing backslash. The probe must remove its own file each time.
TEST(WriteProbe, WritableFolderAnswersTrueAndLeavesNothingBehind) {
    const std::wstring folder = fresh_folder(L"shellx-probe");
    for (const std::wstring& given : {folder, folder + L"\\"}) {
        SCOPED_TRACE(from_wide(given));
        EXPECT_TRUE(can_write_folder(from_wide(given)));
        EXPECT_FALSE(holds_probe_file(folder));
    }
    RemoveDirectoryW(folder.c_str());
}

// The folder's name holds characters outside ASCII, so the probe must go through the
// wide-character name to reach this folder.
TEST(WriteProbe, NonAsciiFolderIsProbedUnderItsOwnName) {
    const std::wstring folder = fresh_folder(L"shellx-probe-\u00e9t\u00e9-\u4e2d");
    ASSERT_TRUE(exists(folder));
    EXPECT_TRUE(can_write_folder(from_wide(folder)));
    EXPECT_FALSE(holds_probe_file(folder));
    RemoveDirectoryW(folder.c_str());
}

// A file that already carries the probe's name must count as writable. It must also survive,
// because the probe did not create it.
TEST(WriteProbe, LeftoverProbeFileCountsAsWritableAndStays) {
    const std::wstring folder = fresh_folder(L"shellx-leftover");
    const std::wstring leftover = folder + L"\\" + probe_name();
    HANDLE file = CreateFileW(leftover.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    EXPECT_TRUE(can_write_folder(from_wide(folder)));
    EXPECT_TRUE(exists(leftover)) << "the probe deleted a file it did not create";

    DeleteFileW(leftover.c_str());
    RemoveDirectoryW(folder.c_str());
}

// A folder that does not exist answers true. The probe does not block such a path; the transfer
// deals with it later.
TEST(WriteProbe, MissingFolderIsLeftToTheTransfer) {
    const std::wstring folder = test_tmp_dir() + L"\\shellx-no-such-folder\\deeper";
    ASSERT_FALSE(exists(folder));
    EXPECT_TRUE(can_write_folder(from_wide(folder)));
}

TEST(WriteProbe, FolderRefusingNewFilesAnswersFalse) {
    // Prepared read-only by the fixture on the build machine.
    const std::wstring folder = test_tmp_dir() + L"\\shellx-readonly\\locked";
    ASSERT_TRUE(exists(folder)) << "the read-only fixture did not run";
    const std::wstring check = folder + L"\\fixture-check.tmp";
    // CREATE_NEW checks the fixture first. If a file can be made here, the folder is not read-only
    // on this machine, and the test is skipped rather than failed.
    HANDLE file = CreateFileW(check.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        DeleteFileW(check.c_str());
        GTEST_SKIP() << "this machine could not make a folder read-only";
    }
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(can_write_folder(from_wide(folder)));
    EXPECT_FALSE(holds_probe_file(folder));
}

// Only an existing folder qualifies. A trailing backslash still counts; a file, a missing path and
// the empty string do not.
TEST(PasteTarget, OnlyAnExistingFolderIsAPasteTarget) {
    const std::wstring folder = fresh_folder(L"shellx-target");
    const std::wstring file = folder + L"\\file.txt";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
    const struct {
        const char* name;
        std::wstring path;
        bool target;
    } cases[] = {
        {"folder", folder, true}, {"folder with a trailing backslash", folder + L"\\", true},
        {"file", file, false},    {"missing", folder + L"\\missing", false},
        {"empty", L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_existing_directory(from_wide(c.path)), c.target) << c.name;
    }
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

} // namespace
} // namespace kestrin::win32
