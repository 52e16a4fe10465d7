// A folder listing through the Win32 backend tells a listing that ran to its end from one that
// broke off: every listing that reaches ERROR_NO_MORE_FILES must say it is complete, or every
// job would report its folders as unreadable.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/win_scratch.hpp"
#include "sys/os_helpers.hpp"
#include "sys/win32/backend.hpp"
#include "util/path.hpp"

namespace kestrin {
namespace {

const FileSystem& fs() {
    return win32::real_file_system();
}

TEST(ListingOnRealFiles, ListingsThatRunToTheirEndAreComplete) {
    const std::string root = test::test_tmp_dir() + "\\win_listing";
    test::remove_tree(fs(), root);
    ASSERT_EQ(create_folders(fs(), long_path(root + "\\empty")), 0u);
    // Enough entries for the system to hand them over in several batches.
    const std::string many = root + "\\many";
    std::set<std::string> written;
    for (int i = 0; i < 600; ++i) {
        const std::string name = "entry " + std::to_string(i) + " \xC3\xA4.txt";
        test::write_file_at(fs(), many + "\\" + name, "x");
        written.insert(name);
    }

    const auto empty = fs().list_folder(long_path(root + "\\empty"));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value.empty());
    EXPECT_TRUE(empty.value.complete()) << empty.value.cut_short;

    const auto full = fs().list_folder(long_path(many));
    ASSERT_TRUE(full.ok());
    EXPECT_TRUE(full.value.complete()) << full.value.cut_short;
    std::set<std::string> listed;
    for (const DirEntry& e : full.value) {
        listed.insert(e.name);
    }
    EXPECT_EQ(listed, written);

    const auto top = fs().list_folder(long_path(root));
    ASSERT_TRUE(top.ok());
    EXPECT_TRUE(top.value.complete()) << top.value.cut_short;
    EXPECT_EQ(top.value.size(), 2u);

    // A folder that cannot be opened is an error, not an empty listing.
    EXPECT_FALSE(fs().list_folder(long_path(root + "\\missing")).ok());
    test::remove_tree(fs(), root);
}

} // namespace
} // namespace kestrin
