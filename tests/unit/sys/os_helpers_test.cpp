#include <gtest/gtest.h>

#include <string>

#include "support/fake_file_system.hpp"
#include "support/fake_system.hpp"
#include "support/fake_volumes.hpp"
#include "sys/os_helpers.hpp"

namespace kestrin {
namespace {

using test::FakeDrive;
using test::FakeFileSystem;
using test::FakeSystem;
using test::FakeVolumes;
using test::FsOp;

TEST(VolumeRoot, SystemAnswerIsUpperCasedAndFailuresUseTheTextRule) {
    FakeVolumes volumes;
    FakeDrive mount;
    mount.root = "C:\\mnt\\stra\xC3\x9F"
                 "e\\";
    volumes.add_drive(mount);
    FakeDrive share;
    share.root = "\\\\srv\\share\\";
    share.type = drive_type::remote;
    volumes.add_drive(share);

    struct Case {
        const char* path;
        const char* root;
    };
    const Case cases[] = {
        {"c:\\data\\x.txt", "C:\\"},
        {"C:\\mnt\\stra\xC3\x9F"
         "e\\deep\\file",
         "C:\\MNT\\STRASSE\\"},
        {"\\\\srv\\share\\a\\b", "\\\\SRV\\SHARE\\"},
        // The extended-length prefix is kept by the system, so the root text differs.
        {"\\\\?\\c:\\x", "\\\\?\\C:\\"},
        // No such drive: the first two characters and a backslash.
        {"d:\\missing\\x", "D:\\"},
        // Neither a drive nor a known share: the whole text, upper-cased in full.
        {"relative\\x", "RELATIVE\\X"},
        {"stra\xC3\x9F"
         "e",
         "STRASSE"},
        {"\\\\other\\share\\x", "\\\\OTHER\\SHARE\\X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(volume_root(volumes, c.path), c.root);
    }
}

TEST(VolumeRoot, ScriptedFailureFallsBack) {
    FakeVolumes volumes;
    volumes.fail_volume_path("c:\\x\\y", win_error::not_ready);
    EXPECT_EQ(volume_root(volumes, "c:\\x\\y"), "C:\\");
}

TEST(PathExists, AsksForTheExtendedLengthFormAndTreatsEveryFailureAsAbsent) {
    FakeFileSystem fs;
    fs.add_file("C:\\d\\f.txt", "x");
    fs.add_folder("C:\\d\\sub");
    EXPECT_TRUE(path_exists(fs, "C:\\d\\f.txt"));
    EXPECT_TRUE(path_exists(fs, "c:\\D\\SUB\\"));
    EXPECT_FALSE(path_exists(fs, "C:\\d\\none"));
    EXPECT_FALSE(path_exists(fs, "C:\\nowhere\\none"));

    fs.clear_calls();
    EXPECT_TRUE(path_exists(fs, "C:\\d\\f.txt"));
    ASSERT_FALSE(fs.calls().empty());
    EXPECT_EQ(fs.calls().front().path, "\\\\?\\C:\\d\\f.txt");

    // '.' or '/' behind the extended-length prefix make the name invalid, as on Windows.
    EXPECT_FALSE(path_exists(fs, "C:/d/f.txt"));
    EXPECT_FALSE(path_exists(fs, "C:\\d\\.\\f.txt"));

    fs.fail(FsOp::attributes, "C:\\d\\f.txt", win_error::access_denied);
    EXPECT_FALSE(path_exists(fs, "C:\\d\\f.txt"));
}

TEST(OsErrorText, MessagesFallBacksAndTrimming) {
    FakeSystem system;
    system.set_message(2, "The system cannot find the file specified.\r\n");
    system.set_message(5, "  Access is denied. \r\n");
    system.set_message(9, "Odd (os error 1) text\r\n");
    system.set_message(10, "\r\n");
    system.set_invalid_message(11);

    struct Case {
        std::uint32_t code;
        const char* text;     // os_error_text
        const char* standard; // os_error_standard_text
    };
    const Case cases[] = {
        {2, "The system cannot find the file specified.",
         "The system cannot find the file specified. (os error 2)"},
        // Only the trailing white space goes before the code is appended; the shown text
        // is trimmed at both ends.
        {5, "Access is denied.", "  Access is denied. (os error 5)"},
        {9, "Odd", "Odd (os error 1) text (os error 9)"},
        {10, "", " (os error 10)"},
        {11, "OS Error 11 (FormatMessageW() returned invalid UTF-16)",
         "OS Error 11 (FormatMessageW() returned invalid UTF-16) (os error 11)"},
        {12345678, "OS Error 12345678 (FormatMessageW() returned error 317)",
         "OS Error 12345678 (FormatMessageW() returned error 317) (os error 12345678)"},
        // Codes read as signed 32-bit values.
        {0xC0000005u, "OS Error -1073741819 (FormatMessageW() returned error 317)",
         "OS Error -1073741819 (FormatMessageW() returned error 317) (os error -1073741819)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(os_error_text(system, c.code), c.text);
        EXPECT_EQ(os_error_standard_text(system, c.code), c.standard);
    }

    system.set_missing_message_error(15100);
    EXPECT_EQ(os_error_text(system, 4242), "OS Error 4242 (FormatMessageW() returned error 15100)");
}

TEST(CreateFolders, CreatesEveryMissingParentInEveryPathForm) {
    struct Case {
        const char* create;
        const char* check;
    };
    const Case cases[] = {
        {"C:\\a\\b\\c", "C:\\a\\b\\c"},
        {"C:\\a\\b\\c\\", "C:\\a\\b\\c"},
        {"C:/a/b/c", "C:\\a\\b\\c"},
        {"\\\\?\\C:\\a\\b\\c", "C:\\a\\b\\c"},
        {"\\\\?\\C:\\a\\b\\c\\", "C:\\a\\b\\c"},
        {"\\\\srv\\share\\a\\b", "\\\\srv\\share\\a\\b"},
        {"\\\\?\\UNC\\srv\\share\\a\\b", "\\\\srv\\share\\a\\b"},
        {"C:\\", "C:\\"},
        {"\\\\?\\UNC\\srv\\share\\", "\\\\srv\\share"},
        // Relative forms resolve against the current folder (C:\ in the fake).
        {"C:rel\\x", "C:\\rel\\x"},
        {"rel2\\y\\z", "C:\\rel2\\y\\z"},
        {"\\rooted\\w", "C:\\rooted\\w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.create);
        FakeFileSystem fs;
        fs.add_folder("\\\\srv\\share");
        EXPECT_EQ(create_folders(fs, c.create), 0u);
        EXPECT_TRUE(fs.is_folder_at(c.check));
        // A second run finds everything in place.
        EXPECT_EQ(create_folders(fs, c.create), 0u);
    }
}

TEST(CreateFolders, ReportsTheFailureThatStoppedIt) {
    FakeFileSystem fs;
    fs.add_file("C:\\a\\file", "x");
    // A file stands where a folder should be.
    EXPECT_EQ(create_folders(fs, "C:\\a\\file"), win_error::already_exists);
    EXPECT_EQ(create_folders(fs, "C:\\a\\file\\sub"), win_error::already_exists);
    // No such drive.
    EXPECT_EQ(create_folders(fs, "Q:\\x\\y"), win_error::path_not_found);
    EXPECT_NE(create_folders(fs, ""), 0u);

    // A folder refused on the way back down (its first try only found its parent missing)
    // stops the rest.
    fs.fail(FsOp::create_folder, "C:\\b\\c", win_error::access_denied, 2);
    EXPECT_EQ(create_folders(fs, "\\\\?\\C:\\b\\c\\d"), win_error::access_denied);
    EXPECT_TRUE(fs.is_folder_at("C:\\b"));
    EXPECT_FALSE(fs.exists("C:\\b\\c"));
}

} // namespace
} // namespace kestrin
