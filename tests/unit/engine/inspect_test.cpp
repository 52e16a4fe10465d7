/*
 * Tests inspect_path and inspect_paths on a FakeFileSystem. The SourceInfo values compared here
 * hold the path as given, its last name, whether it is a folder, whether it exists, and then three
 * counts. For a single file the first and last counts both equal its size.
 */
#include "engine/inspect.hpp"

#include <gtest/gtest.h>

#include "support/fake_file_system.hpp"

namespace kestrin {
namespace {

using test::FakeFileSystem;
using test::FsOp;
using test::Generated;

TEST(SourceInspection, MissingPath) {
    FakeFileSystem fs;
    fs.add_folder("C:\\");
    const SourceInfo info = inspect_path(fs, "C:\\nothing\\here.txt");
    EXPECT_EQ(info, (SourceInfo{"C:\\nothing\\here.txt", "here.txt", false, false, 0, 0, 0}));
}

TEST(SourceInspection, SingleLargeFile) {
    FakeFileSystem fs;
    fs.add_file("C:\\big.iso", Generated{5'000'000'000ull, 1});
    const SourceInfo info = inspect_path(fs, "C:\\big.iso");
    EXPECT_EQ(info, (SourceInfo{"C:\\big.iso", "big.iso", false, true, 5'000'000'000ull, 1,
                                5'000'000'000ull}));
}

TEST(SourceInspection, EmptyFolder) {
    FakeFileSystem fs;
    fs.add_folder("C:\\empty");
    EXPECT_EQ(inspect_path(fs, "C:\\empty"),
              (SourceInfo{"C:\\empty", "empty", true, true, 0, 0, 0}));
}

// Only a.txt (5 bytes), b.txt (10) and the empty c.txt are counted, giving 3 files, 15 bytes and a
// largest file of 10. The listing of locked fails with access denied, so d.txt is left out. The
// junction and the symlink are not followed, so the 100-byte e.txt is not counted.
TEST(SourceInspection, WalkCountsFilesButNotLinkedOrUnreadableFolders) {
    FakeFileSystem fs;
    fs.add_file("C:\\src\\a.txt", "12345");
    fs.add_file("C:\\src\\sub\\b.txt", "1234567890");
    fs.add_file("C:\\src\\sub\\deeper\\c.txt", "");
    fs.add_file("C:\\src\\locked\\d.txt", "123456789012345");
    fs.add_file("C:\\elsewhere\\e.txt", std::string(100, 'e'));
    fs.add_folder_link("C:\\src\\junction", "C:\\elsewhere");
    fs.add_folder_link("C:\\src\\symlink", "C:\\elsewhere", reparse_tag::symlink);
    fs.fail(FsOp::list_folder, "\\\\?\\C:\\src\\locked", win_error::access_denied);

    const SourceInfo info = inspect_path(fs, "C:\\src");
    EXPECT_TRUE(info.exists);
    EXPECT_TRUE(info.is_dir);
    EXPECT_EQ(info.files, 3u);
    EXPECT_EQ(info.size, 15u);
    EXPECT_EQ(info.largest, 10u);
}

// When the link itself is the source, it is followed and measured as the folder it points to.
TEST(SourceInspection, ALinkGivenAsTheSourceIsJudgedByItsTarget) {
    FakeFileSystem fs;
    fs.add_file("C:\\target\\a.txt", "abc");
    fs.add_folder_link("C:\\link", "C:\\target", reparse_tag::symlink);
    const SourceInfo info = inspect_path(fs, "C:\\link");
    EXPECT_TRUE(info.is_dir);
    EXPECT_EQ(info.files, 1u);
    EXPECT_EQ(info.size, 3u);
}

// Each result keeps the caller's path text and stays in the caller's order, while the name comes
// from the canonical form of the path. A missing path still takes its place in the results, marked
// as not existing.
TEST(SourceInspection, PathsKeepTheirTextAndOrderAndAreReadInCanonicalForm) {
    FakeFileSystem fs;
    fs.add_file("C:\\x\\a.txt", "aa");
    fs.add_file("C:\\x\\b.txt", "bbb");
    const auto infos = inspect_paths(fs, {"C:/x/./b.txt", "C:\\x\\a.txt", "C:\\x\\none"});
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0], (SourceInfo{"C:/x/./b.txt", "b.txt", false, true, 3, 1, 3}));
    EXPECT_EQ(infos[1].size, 2u);
    EXPECT_FALSE(infos[2].exists);
}

} // namespace
} // namespace kestrin
