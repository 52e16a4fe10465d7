// Where the fake file system must be no kinder than Windows: names compare as NTFS compares
// them, plain paths obey the length limit, a listing can break off partway, and a copy can
// fail midway leaving its target as a chosen state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_file_system.hpp"
#include "support/ntfs_case.hpp"

namespace kestrin {
namespace {

using test::FakeFileSystem;
using test::FsOp;
using test::LeftTarget;

TEST(FakeRealism, NamesCompareAsNtfsComparesThem) {
    struct Case {
        const char* stored;
        const char* asked;
        bool same;
    };
    const Case cases[] = {
        {"Ä.txt", "ä.txt", true},
        {"ÉTÉ", "été", true},
        {"Ωμέγα", "ΩΜΈΓΑ", true},
        {"σ", "ς", true},             // both upper-case to Σ
        {"µ", "μ", true},             // the micro sign upper-cases to the Greek capital mu
        {"ſ", "S", true},             // long s
        {"ı", "I", true},             // dotless i
        {"Ǆ", "ǆ", true},             // one unit each way
        {"straße", "STRASSE", false}, // no one-to-many folding
        {"ﬀ", "FF", false},
        {"İ", "i", false}, // capital I with dot has no simple lower partner here
        {"K", "k", true},
        {"\xE2\x84\xAA", "k", false}, // the Kelvin sign is upper case already
        {"𐐨", "𐐀", false},            // outside the BMP: never folded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.asked);
        FakeFileSystem fs;
        fs.add_file(std::string("C:\\d\\") + c.stored, "x");
        EXPECT_EQ(fs.attributes(std::string("C:\\d\\") + c.asked).ok(), c.same);
        EXPECT_EQ(test::ntfs_upper(c.stored) == test::ntfs_upper(c.asked), c.same);
    }

    // One name, as the system sees it: the second copy meets the first, and the listing keeps
    // the name as it was written.
    FakeFileSystem fs;
    fs.add_file("C:\\in\\Ä.txt", "upper");
    fs.add_file("C:\\in2\\ä.txt", "lower");
    fs.add_folder("C:\\out");
    ASSERT_EQ(fs.copy_file("C:\\in\\Ä.txt", "C:\\out\\Ä.txt", 0, {}), 0u);
    EXPECT_EQ(fs.copy_file("C:\\in2\\ä.txt", "C:\\out\\ä.txt", copy_flag::fail_if_exists, {}),
              win_error::file_exists);
    EXPECT_EQ(fs.names_in("C:\\out"), std::vector<std::string>{"Ä.txt"});
    EXPECT_EQ(fs.create_folder("C:\\OUT\\ä.TXT"), win_error::already_exists);
    // Faults and hooks find the path in any case too.
    fs.fail(FsOp::delete_file, "c:\\out\\ä.txt", win_error::access_denied);
    EXPECT_EQ(fs.delete_file("C:\\Out\\Ä.TXT"), win_error::access_denied);
}

TEST(FakeRealism, PlainPathsObeyTheLengthLimit) {
    FakeFileSystem fs;
    // "C:\" and 256 more characters make 259: the longest plain path.
    const std::string folder = "C:\\" + std::string(240, 'f');     // 243 units
    const std::string fits = folder + "\\" + std::string(15, 'a'); // 259 units
    const std::string too_long = fits + "b";                       // 260 units
    fs.add_file(fits, "fits");
    fs.add_file(too_long, "only by the long form"); // the test's builders know no limit

    EXPECT_TRUE(fs.attributes(fits).ok());
    EXPECT_EQ(fs.attributes(too_long).error, win_error::filename_exced_range);
    EXPECT_EQ(fs.stat(too_long).error, win_error::filename_exced_range);
    EXPECT_EQ(fs.read_file(too_long).error, win_error::filename_exced_range);
    EXPECT_EQ(fs.copy_file(fits, too_long + "c", 0, {}), win_error::filename_exced_range);
    EXPECT_EQ(fs.read_file("\\\\?\\" + too_long).value, "only by the long form");
    // Relative paths count once made absolute.
    fs.set_current_folder(folder);
    EXPECT_TRUE(fs.attributes(std::string(15, 'a')).ok());
    EXPECT_EQ(fs.attributes(std::string(16, 'a')).error, win_error::filename_exced_range);
    // The limit counts UTF-16 units, not bytes: 'ä' is one unit, '😀' two.
    const std::string umlauts = "C:\\" + std::string(128, 'u') + "\\";
    std::string name;
    for (int i = 0; i < 127; ++i) {
        name += "ä";
    }
    fs.add_file(umlauts + name, "259 units in 386 bytes");
    EXPECT_TRUE(fs.attributes(umlauts + name).ok());
    fs.add_file(umlauts + std::string(125, 'e') + "😀", "259 units");
    EXPECT_TRUE(fs.attributes(umlauts + std::string(125, 'e') + "😀").ok());
    EXPECT_EQ(fs.attributes(umlauts + std::string(126, 'e') + "😀").error,
              win_error::filename_exced_range);
    // A folder to be created must leave room for a short name: 247 units at most.
    const std::string parent = "C:\\" + std::string(200, 'p');
    fs.add_folder(parent);
    EXPECT_EQ(fs.create_folder(parent + "\\" + std::string(43, 'c')), 0u); // 247
    EXPECT_EQ(fs.create_folder(parent + "\\" + std::string(44, 'c')),
              win_error::filename_exced_range);
    EXPECT_EQ(fs.create_folder("\\\\?\\" + parent + "\\" + std::string(44, 'c')), 0u);
    // The system's own path resolution has no such limit.
    EXPECT_EQ(fs.full_path(too_long).value, too_long);
}

TEST(FakeRealism, AListingBreaksOffPartwayAndSaysSo) {
    FakeFileSystem fs;
    for (const char* name : {"a", "b", "c", "d"}) {
        fs.add_file(std::string("C:\\d\\") + name, name);
    }
    fs.cut_listing("C:\\D", 2, win_error::crc, 2); // only the second listing breaks
    const auto whole = fs.list_folder("\\\\?\\C:\\d");
    ASSERT_TRUE(whole.ok());
    EXPECT_TRUE(whole.value.complete());
    EXPECT_EQ(whole.value.size(), 4u);

    const auto cut = fs.list_folder("C:\\d");
    ASSERT_TRUE(cut.ok());
    EXPECT_FALSE(cut.value.complete());
    EXPECT_EQ(cut.value.cut_short, win_error::crc);
    ASSERT_EQ(cut.value.size(), 2u);
    EXPECT_EQ(cut.value[0].name, "a");
    EXPECT_EQ(cut.value[1].name, "b");

    EXPECT_TRUE(fs.list_folder("C:\\d").value.complete());
    // Breaking off after more entries than there are still says the listing failed.
    fs.cut_listing("C:\\d", 10, win_error::crc);
    const auto after_all = fs.list_folder("C:\\d");
    EXPECT_EQ(after_all.value.size(), 4u);
    EXPECT_EQ(after_all.value.cut_short, win_error::crc);
    fs.clear_faults();
    EXPECT_TRUE(fs.list_folder("C:\\d").value.complete());
}

TEST(FakeRealism, ACopyFailsMidwayLeavingTheChosenTarget) {
    struct Case {
        std::uint64_t chunk;
        LeftTarget left;
        std::optional<std::string> target; // what stays at the target
        std::vector<std::uint64_t> heard;  // the progress callback's byte counts
    };
    const Case cases[] = {
        {0, LeftTarget::partial, "", {}},
        {0, LeftTarget::removed, std::nullopt, {}},
        {1, LeftTarget::partial, "", {0}},
        {3, LeftTarget::partial, "01234567", {0, 4, 8}},
        {3, LeftTarget::removed, std::nullopt, {0, 4, 8}},
        {9, LeftTarget::partial, "0123456789", {0, 4, 8, 10}}, // past the end: no failure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "chunk " << c.chunk << " left " << static_cast<int>(c.left));
        FakeFileSystem fs;
        fs.set_chunk_size(4);
        fs.add_file("C:\\s\\a.txt", "0123456789");
        fs.add_folder("D:\\t");
        fs.fail_copy_at("C:\\s\\a.txt", c.chunk, win_error::disk_full, c.left, 1);
        std::vector<std::uint64_t> heard;
        const CopyProgress progress = [&](std::uint64_t, std::uint64_t done) {
            heard.push_back(done);
            return CopyProgressAnswer::proceed;
        };
        const std::uint32_t got = fs.copy_file("\\\\?\\C:\\s\\a.txt", "D:\\t\\a.txt",
                                               copy_flag::fail_if_exists, progress);
        EXPECT_EQ(got, c.chunk == 9 ? 0u : win_error::disk_full);
        EXPECT_EQ(fs.content("D:\\t\\a.txt"), c.target);
        EXPECT_EQ(heard, c.heard);

        // Only the first copy was scripted to fail. With fail_if_exists, a leftover refuses the
        // next attempt, as the system does; replacing it needs the attempt's permission.
        if (c.target && c.chunk != 9) {
            EXPECT_EQ(fs.copy_file("C:\\s\\a.txt", "D:\\t\\a.txt", copy_flag::fail_if_exists, {}),
                      win_error::file_exists);
            EXPECT_EQ(fs.copy_file("C:\\s\\a.txt", "D:\\t\\a.txt", 0, {}), 0u);
        } else if (c.chunk != 9) {
            EXPECT_EQ(fs.copy_file("C:\\s\\a.txt", "D:\\t\\a.txt", copy_flag::fail_if_exists, {}),
                      0u);
        }
        EXPECT_EQ(fs.content("D:\\t\\a.txt"), "0123456789");
        EXPECT_EQ(fs.content("C:\\s\\a.txt"), "0123456789");
    }
}

} // namespace
} // namespace kestrin
