// Clearing what earlier updates left in the temporary folder, on the fake file system: only
// the updater's own folders and, in them, only its installer files go; a link carrying one of
// those names is never entered, so the folder it leads to keeps every file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_file_system.hpp"
#include "updater/update_leftovers.hpp"
#include "updater/updater_component.hpp"

namespace kestrin {
namespace {

using Names = std::vector<std::string>;

constexpr const char* kTemp = R"(C:\Users\u\AppData\Local\Temp)";
constexpr const char* kOurs =
    R"(C:\Users\u\AppData\Local\Temp\kestrin-copier-update-0123456789abcdef)";
constexpr const char* kLinked =
    R"(C:\Users\u\AppData\Local\Temp\kestrin-copier-update-00000000000000aa)";
constexpr const char* kElsewhere = R"(C:\Users\u\Documents)";

// A folder somebody else owns, holding a file named exactly like an installer of ours.
void add_elsewhere(test::FakeFileSystem& fs) {
    fs.add_file(std::string(kElsewhere) + R"(\report.docx)", "report");
    fs.add_file(std::string(kElsewhere) + R"(\kestrin-copier-1.0.0-setup.exe)", "kept");
}

TEST(UpdateLeftovers, NamesOfTheUpdatersOwn) {
    EXPECT_EQ(update_folder_name(0x0123456789abcdefull), "kestrin-copier-update-0123456789abcdef");
    EXPECT_EQ(update_folder_name(5), "kestrin-copier-update-0000000000000005");
    struct Case {
        const char* name;
        bool folder;
        bool installer;
    };
    const Case cases[] = {
        {"kestrin-copier-update-0123456789abcdef", true, false},
        {"kestrin-copier-update-0123456789ABCDEF", false, false},
        {"kestrin-copier-update-0123456789abcde", false, false},
        {"kestrin-copier-update-0123456789abcdef0", false, false},
        {"kestrin-copier-update-backup", false, false},
        {"kestrin-copier-update-", false, false},
        {"kestrin-copier-1.2.0-setup.exe", false, true},
        {"kestrin-copier-1.2.0-rc.1+b.7-setup.exe", false, true},
        {"kestrin-copier--setup.exe", false, false},
        {"kestrin-copier-1.2-setup.exe", false, false},
        {"kestrin-copier-1.2.0-setup.exe.txt", false, false},
        {"report.docx", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_update_folder_name(c.name), c.folder) << c.name;
        EXPECT_EQ(is_installer_file_name(c.name), c.installer) << c.name;
    }
    EXPECT_TRUE(is_installer_file_name(installer_file_name("1.2.0")));
}

TEST(UpdateLeftovers, OnlyOwnFoldersAndOwnInstallerFilesGo) {
    test::FakeFileSystem fs;
    fs.add_file(std::string(kOurs) + R"(\kestrin-copier-1.2.0-setup.exe)", "setup");
    const std::string with_more = std::string(kTemp) + R"(\kestrin-copier-update-00000000000000ff)";
    fs.add_file(with_more + R"(\kestrin-copier-1.1.0-setup.exe)", "setup");
    fs.add_file(with_more + R"(\notes.txt)", "not ours");
    fs.add_folder(with_more + R"(\sub)");
    const std::string other_name = std::string(kTemp) + R"(\kestrin-copier-update-backup)";
    fs.add_file(other_name + R"(\kestrin-copier-1.0.0-setup.exe)", "not ours");
    fs.add_file(std::string(kTemp) + R"(\kestrin-copier-update-0000000000000011)", "a file");

    remove_update_leftovers(fs, kTemp);

    EXPECT_FALSE(fs.exists(kOurs));
    EXPECT_EQ(fs.names_in(with_more), (Names{"notes.txt", "sub"}));
    EXPECT_EQ(fs.names_in(other_name), Names{"kestrin-copier-1.0.0-setup.exe"});
    EXPECT_EQ(fs.names_in(kTemp),
              (Names{"kestrin-copier-update-0000000000000011",
                     "kestrin-copier-update-00000000000000ff", "kestrin-copier-update-backup"}));
}

TEST(UpdateLeftovers, ALinkWithAnUpdateFolderNameIsNeverEntered) {
    // A junction, a symbolic link, and a Unix link as Wine lists it (reparse point, tag 0).
    const std::uint32_t tags[] = {reparse_tag::mount_point, reparse_tag::symlink, 0};
    for (const std::uint32_t tag : tags) {
        test::FakeFileSystem fs;
        add_elsewhere(fs);
        fs.add_folder_link(kLinked, kElsewhere, tag);
        fs.add_file(std::string(kOurs) + R"(\kestrin-copier-1.2.0-setup.exe)", "setup");

        remove_update_leftovers(fs, std::string(kTemp) + "\\");

        EXPECT_EQ(fs.files_below(kElsewhere),
                  (Names{"kestrin-copier-1.0.0-setup.exe", "report.docx"}))
            << "tag " << tag;
        EXPECT_TRUE(fs.exists(kLinked)) << "tag " << tag;
        EXPECT_FALSE(fs.exists(kOurs)) << "tag " << tag;
    }
}

TEST(UpdateLeftovers, AFolderSwappedForALinkAfterTheListingIsLeftAlone) {
    test::FakeFileSystem fs;
    add_elsewhere(fs);
    fs.add_file(std::string(kLinked) + R"(\kestrin-copier-1.2.0-setup.exe)", "setup");
    // Between the listing of the temporary folder and the look inside, the folder becomes a
    // junction to someone else's folder.
    bool swapped = false;
    fs.intercept([&](const test::FsCall& call) -> std::optional<std::uint32_t> {
        if (!swapped && call.path == kLinked) {
            swapped = true;
            fs.add_folder_link(kLinked, kElsewhere);
        }
        return std::nullopt;
    });

    remove_update_leftovers(fs, kTemp);

    EXPECT_TRUE(swapped);
    EXPECT_EQ(fs.files_below(kElsewhere), (Names{"kestrin-copier-1.0.0-setup.exe", "report.docx"}));
}

} // namespace
} // namespace kestrin
