// The relaunch marker: its exact text, the reader's rules, and the file's life on the seam.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_file_system.hpp"
#include "support/fake_system.hpp"
#include "sys/codes.hpp"
#include "updater/relaunch_marker.hpp"

namespace kestrin {
namespace {

using test::FakeFileSystem;
using test::FakeSystem;
using test::FsOp;

// The reference time matches the default of FakeSystem::unix_seconds, so fixtures that do not set
// the clock read this value.
constexpr std::uint64_t NOW = 1700000000;

// Both values are inserted raw, so a case can put any JSON token, or broken text, in either place.
std::string marker(const std::string& show, const std::string& time) {
    return R"({"show":)" + show + R"(,"time":)" + time + "}";
}

// A marker is fresh while its age is under 900 seconds, so 899 counts and 900 does not. A time
// later than now also counts as fresh, even the largest 64-bit value, so the age never wraps
// around to a huge unsigned number.
TEST(RelaunchResult, AgeTimeAndShowRules) {
    // This time is 899 seconds old, one second inside the window.
    const std::string fresh = std::to_string(NOW - 899);
    struct Case {
        const char* label;
        std::string bytes;
        RelaunchResult expected;
    };
    const Case cases[] = {
        {"show, 899 s old", marker("true", fresh), RelaunchResult::show},
        {"hidden, 899 s old", marker("false", fresh), RelaunchResult::hide},
        {"900 s old", marker("true", std::to_string(NOW - 900)), RelaunchResult::none},
        {"written this second", marker("true", std::to_string(NOW)), RelaunchResult::show},
        {"in the future", marker("true", std::to_string(NOW + 86400)), RelaunchResult::show},
        {"largest time", marker("true", "18446744073709551615"), RelaunchResult::show},
        {"keys in the other order", R"({"time":)" + fresh + R"(,"show":true})",
         RelaunchResult::show},
        {"white space around", " \t\r\n" + marker("true", fresh) + "\r\n ", RelaunchResult::show},
        // `time` that is not a plain non-negative integer counts as 0: far too old.
        {"no time", R"({"show":true})", RelaunchResult::none},
        {"time with a decimal point", marker("true", std::to_string(NOW) + ".0"),
         RelaunchResult::none},
        {"time in exponent form", marker("true", "1.7e9"), RelaunchResult::none},
        {"negative time", marker("true", "-1"), RelaunchResult::none},
        {"negative zero time", marker("true", "-0"), RelaunchResult::none},
        {"time too large", marker("true", "18446744073709551616"), RelaunchResult::none},
        {"time as text", marker("true", "\"" + std::to_string(NOW) + "\""), RelaunchResult::none},
        {"array of the values", "[true," + fresh + "]", RelaunchResult::none},
        // A fresh marker without the literal true starts in the tray.
        {"show missing", R"({"time":)" + fresh + "}", RelaunchResult::hide},
        {"show as number", marker("1", fresh), RelaunchResult::hide},
        {"show as text", marker("\"true\"", fresh), RelaunchResult::hide},
        {"show null", marker("null", fresh), RelaunchResult::hide},
        // Of members written twice the last counts.
        {"show twice", R"({"show":false,"show":true,"time":)" + fresh + "}", RelaunchResult::show},
        {"time twice", R"({"show":true,"time":)" + fresh + R"(,"time":0})", RelaunchResult::none},
        // Anything that is not exactly one JSON value.
        {"empty", "", RelaunchResult::none},
        {"only white space", " \n", RelaunchResult::none},
        {"byte-order mark", "\xEF\xBB\xBF" + marker("true", fresh), RelaunchResult::none},
        {"text after the object", marker("true", fresh) + "x", RelaunchResult::none},
        {"second object", marker("true", fresh) + marker("true", fresh), RelaunchResult::none},
        {"cut short", marker("true", fresh).substr(0, 20), RelaunchResult::none},
        {"NUL after the object", marker("true", fresh) + std::string(1, '\0'),
         RelaunchResult::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relaunch_result(c.bytes, NOW), c.expected) << c.label;
    }
}

TEST(RelaunchResult, AClockNearTheEpochStillAgesFromZero) {
    // Before 1970 the clock reads 0, and so does a missing time: age 0, fresh.
    EXPECT_EQ(relaunch_result(R"({"show":true})", 0), RelaunchResult::show);
    EXPECT_EQ(relaunch_result(R"({"show":true})", 899), RelaunchResult::show);
    EXPECT_EQ(relaunch_result(R"({"show":true})", 900), RelaunchResult::none);
}

TEST(RelaunchMarkerText, CompactKeysAlphabetical) {
    // The output is compact, with show before time, so the exact bytes can be compared.
    EXPECT_EQ(relaunch_marker_text(true, NOW), R"({"show":true,"time":1700000000})");
    EXPECT_EQ(relaunch_marker_text(false, 0), R"({"show":false,"time":0})");
}

// The fixture puts APPDATA on a non-ASCII path and the clock at NOW. Only the roaming folder
// exists, so writing must create the application folder.
class RelaunchFile : public ::testing::Test {
protected:
    RelaunchFile() {
        system.set_env("APPDATA", std::string("C:\\Users\\Zoë\\AppData\\Roaming"));
        system.set_unix_seconds(NOW);
        fs.add_folder("C:\\Users\\Zoë\\AppData\\Roaming");
    }

    // This counts every recorded file-system call of one kind since the fixture was built.
    int calls_of(FsOp op) const {
        int n = 0;
        for (const auto& c : fs.calls()) {
            n += c.op == op ? 1 : 0;
        }
        return n;
    }

    const std::string dir = "C:\\Users\\Zoë\\AppData\\Roaming\\com.kestrinhq.copier";
    const std::string path = dir + "\\relaunch.json";
    FakeFileSystem fs;
    FakeSystem system;
};

TEST_F(RelaunchFile, WriteCreatesTheFolderAndWritesOnceWithoutRename) {
    write_relaunch_marker(fs, system, true);
    EXPECT_EQ(fs.content(path), R"({"show":true,"time":1700000000})");
    // The marker is written once, directly and without a temporary file and rename, so it is the
    // only name in the folder.
    EXPECT_EQ(calls_of(FsOp::write_file), 1);
    EXPECT_EQ(calls_of(FsOp::move_file), 0);
    EXPECT_EQ(fs.names_in(dir), std::vector<std::string>{"relaunch.json"});

    // A second write replaces the whole content (the earlier text was longer).
    fs.put_content(path, std::string(200, 'x'));
    // At 5 seconds, the short new text must replace the 200-byte content entirely, with no
    // leftover tail.
    system.set_unix_seconds(5);
    write_relaunch_marker(fs, system, false);
    EXPECT_EQ(fs.content(path), R"({"show":false,"time":5})");
}

TEST_F(RelaunchFile, WriteAndDeleteIgnoreFailures) {
    // If the folder cannot be created there is nothing to write into; the call still returns
    // without error.
    fs.fail(FsOp::create_folder, dir, win_error::access_denied);
    write_relaunch_marker(fs, system, true); // nothing to write into: no file, no complaint
    EXPECT_FALSE(fs.exists(path));

    // The folder is added by hand so that the next failure lands on the write itself.
    fs.clear_faults();
    fs.add_folder(dir);
    fs.fail(FsOp::write_file, path, win_error::disk_full);
    write_relaunch_marker(fs, system, true);
    EXPECT_FALSE(fs.exists(path));

    // Deleting a marker that does not exist is also silent.
    delete_relaunch_marker(fs, system); // no file at all
    fs.clear_faults();
    write_relaunch_marker(fs, system, true);
    // A refused delete leaves the file in place; deleting again once the fault is cleared removes
    // it.
    fs.fail(FsOp::delete_file, path, win_error::sharing_violation);
    delete_relaunch_marker(fs, system);
    EXPECT_TRUE(fs.exists(path));
    fs.clear_faults();
    delete_relaunch_marker(fs, system);
    EXPECT_FALSE(fs.exists(path));
}

TEST_F(RelaunchFile, ReadConsumesTheMarkerFreshOrNot) {
    struct Case {
        const char* label;
        std::uint64_t written_ago;
        bool show;
        RelaunchResult expected;
    };
    const Case cases[] = {
        {"fresh, showing", 899, true, RelaunchResult::show},
        {"fresh, in the tray", 0, false, RelaunchResult::hide},
        {"stale", 900, true, RelaunchResult::none},
    };
    for (const Case& c : cases) {
        // Writing at the earlier time and then moving the clock back to NOW makes the marker
        // exactly written_ago seconds old.
        system.set_unix_seconds(NOW - c.written_ago);
        write_relaunch_marker(fs, system, c.show);
        system.set_unix_seconds(NOW);
        EXPECT_EQ(read_relaunch_marker(fs, system), c.expected) << c.label;
        // The read deletes the marker whether it is fresh or stale.
        EXPECT_FALSE(fs.exists(path)) << c.label;
        // A second start right after finds nothing.
        EXPECT_EQ(read_relaunch_marker(fs, system), RelaunchResult::none) << c.label;
    }
}

TEST_F(RelaunchFile, ContentThatDoesNotReadIsDeletedAllTheSame) {
    // The contents are an empty file, a byte-order mark before valid text, and trailing text after
    // the object; each one is unreadable as a marker.
    const std::string contents[] = {std::string(),
                                    std::string("\xEF\xBB\xBF") + relaunch_marker_text(true, NOW),
                                    relaunch_marker_text(true, NOW) + "\n}"};
    for (const std::string& bytes : contents) {
        fs.add_file(path, bytes);
        EXPECT_EQ(read_relaunch_marker(fs, system), RelaunchResult::none) << bytes;
        EXPECT_FALSE(fs.exists(path)) << bytes;
    }
}

TEST_F(RelaunchFile, AMarkerThatCannotBeReadIsLeftAlone) {
    fs.add_file(path, relaunch_marker_text(true, NOW));
    fs.fail(FsOp::read_file, path, win_error::sharing_violation);
    // When the read itself fails, no delete is tried, so the marker remains for a later start.
    EXPECT_EQ(read_relaunch_marker(fs, system), RelaunchResult::none);
    EXPECT_EQ(calls_of(FsOp::delete_file), 0);
    EXPECT_TRUE(fs.exists(path));

    // Readable but not deletable: it still counts, and is read again later while fresh.
    fs.clear_faults();
    fs.fail(FsOp::delete_file, path, win_error::access_denied);
    EXPECT_EQ(read_relaunch_marker(fs, system), RelaunchResult::show);
    EXPECT_EQ(read_relaunch_marker(fs, system), RelaunchResult::show);
    // 900 seconds after NOW, the marker written at NOW is stale, so the file that could not be
    // deleted stops counting.
    system.set_unix_seconds(NOW + 900);
    EXPECT_EQ(read_relaunch_marker(fs, system), RelaunchResult::none);
}

TEST(ApplyRelaunch, ShowAndHideDropEveryArgumentAfterTheProgramPath) {
    using Args = std::vector<std::string>;
    const Args given{"C:\\KESTRIN Copier.exe", "--paste", "D:\\"};
    // With none the arguments pass through unchanged. Show keeps only the program path, and hide
    // keeps the program path plus "--tray".
    EXPECT_EQ(apply_relaunch(given, RelaunchResult::none), given);
    EXPECT_EQ(apply_relaunch(given, RelaunchResult::show), Args{"C:\\KESTRIN Copier.exe"});
    EXPECT_EQ(apply_relaunch(given, RelaunchResult::hide),
              (Args{"C:\\KESTRIN Copier.exe", "--tray"}));
    EXPECT_EQ(apply_relaunch(Args{"prog"}, RelaunchResult::hide), (Args{"prog", "--tray"}));
    // Show also drops a "--tray" that was already given.
    EXPECT_EQ(apply_relaunch(Args{"prog", "--tray"}, RelaunchResult::show), Args{"prog"});
}

} // namespace
} // namespace kestrin
