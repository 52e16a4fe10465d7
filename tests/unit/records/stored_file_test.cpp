#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "records/data_files.hpp"
#include "records/history_json.hpp"
#include "records/settings_json.hpp"
#include "records/stored_file.hpp"
#include "support/fake_file_system.hpp"
#include "support/fake_system.hpp"

namespace kestrin {
namespace {

using test::FakeFileSystem;
using test::FakeSystem;
using test::FsOp;

constexpr std::string_view kAppData = "C:\\Users\\Zoë\\AppData\\Roaming";
const std::string kDir = std::string(kAppData) + "\\com.kestrinhq.copier";
const std::string kSettingsPath = kDir + "\\settings.json";
const std::string kHistoryPath = kDir + "\\history.json";

Settings changed_settings() {
    Settings s;
    s.takeover = false;
    s.conflict = Conflict::rename;
    s.recent = {"D:\\Zoë"};
    s.last_version = "1.1.1";
    return s;
}

class StoredFiles : public ::testing::Test {
protected:
    StoredFiles() { system.set_env("APPDATA", std::string(kAppData)); }

    // Each stored file with a damaged text of its own, two different writes, and a check that
    // a load gave nothing of the file (the defaults or an empty history).
    struct DamagedCase {
        std::string file;
        std::string damaged;
        std::function<void()> write_one;
        std::function<void()> write_two;
        std::function<bool()> loads_nothing;
    };
    std::vector<DamagedCase> damaged_cases(const std::string& damaged_history) {
        return {
            {kSettingsPath, R"({"threads":-1,"takeover":false})",
             [this] { write_settings(fs, system, changed_settings()); },
             [this] { write_settings(fs, system, Settings{}); },
             [this] { return load_settings(fs, system) == Settings{}; }},
            {kHistoryPath, damaged_history,
             [this] {
                 write_history(fs, system,
                               {HistoryEntry{1, "copy", "a", "b", 1, 1, 0, 1.0, 1.0, 1.0, "done"}});
             },
             [this] { write_history(fs, system, {}); },
             [this] { return load_history(fs, system).empty(); }},
        };
    }

    FakeFileSystem fs;
    FakeSystem system;
};

TEST(DataDir, BaseFolderAndJoining) {
    struct Case {
        std::optional<std::string> appdata;
        SysResult<std::string> temp;
        std::string expected;
    };
    const Case cases[] = {
        {"C:\\Users\\Zoë\\AppData\\Roaming", SysResult<std::string>::success("C:\\Temp\\"),
         "C:\\Users\\Zoë\\AppData\\Roaming\\com.kestrinhq.copier"},
        {"C:\\Data\\", SysResult<std::string>::success("C:\\Temp\\"),
         "C:\\Data\\com.kestrinhq.copier"},
        {"C:/Data/", SysResult<std::string>::success("C:\\Temp\\"), "C:/Data/com.kestrinhq.copier"},
        {std::nullopt, SysResult<std::string>::success("C:\\Temp\\"),
         "C:\\Temp\\com.kestrinhq.copier"},
        // Set but empty counts as unset: never a folder relative to the current one.
        {"", SysResult<std::string>::success("C:\\Temp\\"), "C:\\Temp\\com.kestrinhq.copier"},
        {std::nullopt, SysResult<std::string>::success("C:\\Temp"),
         "C:\\Temp\\com.kestrinhq.copier"},
        {std::nullopt, SysResult<std::string>::failure(5), "com.kestrinhq.copier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        FakeSystem system;
        system.set_env("APPDATA", c.appdata);
        system.set_temp_folder(c.temp);
        EXPECT_EQ(data_dir(system), c.expected);
    }
}

TEST_F(StoredFiles, AbsentFolderOrFileGivesTheDefaults) {
    EXPECT_EQ(load_settings(fs, system), Settings{});
    EXPECT_TRUE(load_history(fs, system).empty());
    fs.add_folder(kDir);
    EXPECT_EQ(load_settings(fs, system), Settings{});
    EXPECT_TRUE(load_history(fs, system).empty());
    // A file that is not there is nothing to keep: no note, and the write keeps no copy.
    EXPECT_TRUE(fs.names_in(kDir).empty());
    write_settings(fs, system, changed_settings());
    EXPECT_EQ(fs.names_in(kDir), std::vector<std::string>{"settings.json"});
}

TEST_F(StoredFiles, ByteOrderMarkAndTrailingText) {
    struct Case {
        std::string name;
        std::string content;
        bool reads;
    };
    const std::string good = R"({"verify":true})";
    const Case cases[] = {
        {"plain", good, true},
        {"one mark", "\xEF\xBB\xBF" + good, true},
        {"only the mark", "\xEF\xBB\xBF", false},
        {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + good, false},
        {"a mark cut short", "\xEF\xBB" + good, false},
        {"empty file", "", false},
        {"trailing line ends and spaces", good + "\r\n \t\n", true},
        {"a second value", good + "{}", false},
        {"a stray comma", good + ",", false},
        {"UTF-16 with its mark", std::string("\xFF\xFE{\0}\0", 6), false},
        {"UTF-16 without mark", std::string("{\0}\0", 4), false},
        {"UTF-16 big endian", std::string("\xFE\xFF\0{\0}", 6), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs.add_file(kSettingsPath, c.content);
        Settings expected;
        expected.verify = c.reads;
        EXPECT_EQ(load_settings(fs, system), expected);
    }
}

TEST_F(StoredFiles, AReadFailureCountsAsAbsent) {
    fs.add_file(kSettingsPath, R"({"verify":true})");
    fs.add_file(kHistoryPath, "[]");
    for (const std::uint32_t code :
         {win_error::sharing_violation, win_error::access_denied, win_error::crc}) {
        fs.fail(FsOp::read_file, kSettingsPath, code);
        EXPECT_EQ(load_settings(fs, system), Settings{});
        fs.clear_faults();
    }
    Settings expected;
    expected.verify = true;
    EXPECT_EQ(load_settings(fs, system), expected);
}

TEST_F(StoredFiles, WriteCreatesTheFolderAndGoesThroughAFlushedTemporaryFile) {
    const Settings s = changed_settings();
    write_settings(fs, system, s);
    EXPECT_EQ(fs.content(kSettingsPath), settings_json(s, json::Style::Pretty));
    EXPECT_FALSE(fs.exists(kSettingsPath + ".tmp"));
    EXPECT_EQ(load_settings(fs, system), s);

    // The temporary file is written (and flushed) first, then moved over the stored file.
    const std::vector<test::FsCall> calls = fs.calls();
    const auto write_tmp = std::find_if(calls.begin(), calls.end(), [](const test::FsCall& c) {
        return c.op == FsOp::write_file && c.path == kSettingsPath + ".tmp";
    });
    const auto move = std::find_if(calls.begin(), calls.end(), [](const test::FsCall& c) {
        return c.op == FsOp::move_file && c.path == kSettingsPath + ".tmp" &&
               c.path2 == kSettingsPath;
    });
    ASSERT_NE(write_tmp, calls.end());
    ASSERT_NE(move, calls.end());
    EXPECT_LT(write_tmp, move);
    EXPECT_EQ(move->flags & move_flag::replace_existing, move_flag::replace_existing);
}

TEST_F(StoredFiles, TheTemporaryFileIsFlushedToDisk) {
    // The fake reports a write that was asked to flush by its call flags.
    bool flushed = false;
    fs.intercept([&flushed](const test::FsCall& c) -> std::optional<std::uint32_t> {
        if (c.op == FsOp::write_file && c.path == kHistoryPath + ".tmp") {
            flushed = c.flags != 0;
        }
        return std::nullopt;
    });
    write_history(fs, system, {HistoryEntry{1, "copy", "a", "b", 1, 1, 0, 1.0, 1.0, 1.0, "done"}});
    EXPECT_TRUE(flushed);
}

TEST_F(StoredFiles, StaleTemporaryFileIsReplaced) {
    fs.add_file(kSettingsPath + ".tmp", "half a fi");
    write_settings(fs, system, changed_settings());
    EXPECT_EQ(load_settings(fs, system), changed_settings());
    EXPECT_FALSE(fs.exists(kSettingsPath + ".tmp"));
}

TEST_F(StoredFiles, FailedTemporaryWriteLeavesTheStoredFile) {
    fs.add_file(kSettingsPath, R"({"sound":false})");
    fs.fail(FsOp::write_file, kSettingsPath + ".tmp", win_error::disk_full);
    write_settings(fs, system, changed_settings());
    EXPECT_EQ(fs.content(kSettingsPath), R"({"sound":false})");
}

TEST_F(StoredFiles, ReadOnlyStoredFileKeepsItsContentAndTheTemporaryFileRemains) {
    fs.add_file(kSettingsPath, R"({"sound":false})", file_attr::readonly);
    fs.fail(FsOp::move_file, kSettingsPath, win_error::access_denied);
    write_settings(fs, system, changed_settings());
    EXPECT_EQ(fs.content(kSettingsPath), R"({"sound":false})");
    EXPECT_EQ(fs.content(kSettingsPath + ".tmp"),
              settings_json(changed_settings(), json::Style::Pretty));
    EXPECT_FALSE(fs.exists(kSettingsPath + ".bad")); // it reads, so nothing to keep
}

TEST_F(StoredFiles, FolderThatCannotBeCreated) {
    // The drive is there, so only the refused folder stands between the writes and the disk.
    fs.add_folder("Q:\\");
    system.set_env("APPDATA", std::string("Q:\\Nowhere"));
    fs.fail(FsOp::create_folder, "Q:\\Nowhere", win_error::access_denied);
    fs.fail(FsOp::create_folder, "Q:\\Nowhere\\com.kestrinhq.copier", win_error::access_denied);
    write_settings(fs, system, changed_settings());
    write_history(fs, system, {HistoryEntry{1, "copy", "a", "b", 1, 1, 0, 1.0, 1.0, 1.0, "done"}});
    EXPECT_EQ(load_settings(fs, system), Settings{});
    EXPECT_TRUE(load_history(fs, system).empty());
    EXPECT_TRUE(fs.names_in("Q:\\").empty());

    // Once the folder can be made, the same writes land.
    fs.clear_faults();
    write_settings(fs, system, changed_settings());
    EXPECT_EQ(load_settings(fs, system), changed_settings());
}

TEST_F(StoredFiles, WithoutAppDataTheFilesLiveInTheTemporaryFolder) {
    system.set_env("APPDATA", std::nullopt);
    system.set_temp_folder(SysResult<std::string>::success("C:\\Users\\Zoë\\Temp\\"));
    write_settings(fs, system, changed_settings());
    EXPECT_TRUE(fs.exists("C:\\Users\\Zoë\\Temp\\com.kestrinhq.copier\\settings.json"));
    system.set_env("APPDATA", std::string());
    EXPECT_EQ(load_settings(fs, system), changed_settings());
}

TEST_F(StoredFiles, DamagedFileIsKeptOnceBeforeTheFirstWrite) {
    for (const DamagedCase& c : damaged_cases("\xEF\xBB\xBF[{\"time\":1}]")) {
        SCOPED_TRACE(c.file);
        fs.add_file(c.file, c.damaged);
        EXPECT_TRUE(c.loads_nothing());
        EXPECT_EQ(fs.content(c.file), c.damaged); // reading never repairs
        EXPECT_FALSE(fs.exists(c.file + ".bad"));

        c.write_one();
        EXPECT_EQ(fs.content(c.file + ".bad"), c.damaged);
        EXPECT_NE(fs.content(c.file), c.damaged);

        // The next write replaces a file that reads: the kept copy stays as it is.
        c.write_two();
        EXPECT_EQ(fs.content(c.file + ".bad"), c.damaged);
    }
}

TEST_F(StoredFiles, GoodFileLeavesNoKeptCopy) {
    write_settings(fs, system, changed_settings());
    write_settings(fs, system, Settings{});
    EXPECT_FALSE(fs.exists(kSettingsPath + ".bad"));
    EXPECT_EQ(load_settings(fs, system), Settings{});
}

TEST_F(StoredFiles, DamagedFileThatCannotBeKeptIsNotOverwritten) {
    fs.add_file(kHistoryPath, "[1,2,3]");
    fs.fail(FsOp::write_file, kHistoryPath + ".bad.tmp", win_error::access_denied);
    write_history(fs, system, {});
    EXPECT_EQ(fs.content(kHistoryPath), "[1,2,3]");
    fs.clear_faults();
    write_history(fs, system, {});
    EXPECT_EQ(fs.content(kHistoryPath + ".bad"), "[1,2,3]");
    EXPECT_EQ(fs.content(kHistoryPath), "[]");
}

TEST_F(StoredFiles, UnreadableFileIsMovedAsideWholeBeforeItIsReplaced) {
    fs.add_file(kHistoryPath, "[]");
    fs.fail(FsOp::read_file, kHistoryPath, win_error::sharing_violation);
    const History one{HistoryEntry{7, "move", "t", "d", 0, 1, 0, 0.5, 0.0, 0.0, "done"}};
    write_history(fs, system, one);
    fs.clear_faults();
    EXPECT_EQ(fs.content(kHistoryPath + ".bad"), "[]");
    EXPECT_EQ(load_history(fs, system), one);

    // When it cannot be moved either, it stays where it is.
    fs.add_file(kSettingsPath, "{}");
    fs.fail(FsOp::read_file, kSettingsPath, win_error::sharing_violation);
    fs.fail(FsOp::move_file, kSettingsPath + ".bad", win_error::sharing_violation);
    write_settings(fs, system, changed_settings());
    fs.clear_faults();
    EXPECT_EQ(fs.content(kSettingsPath), "{}");
}

// A file that a load found held by another program (a backup or antivirus tool), or damaged,
// and that reads fine again by the first write: a writer that has not read it again since holds
// the defaults or no entries, which must not silently take its place. (The program itself reads
// a file held at start-up again before it writes, see reread_settings and reread_history; this
// is the rule beneath for any writer that did not.)
TEST_F(StoredFiles, FileThatCouldNotBeLoadedIsKeptBeforeTheFirstWriteOverIt) {
    const std::string settings_text = settings_json(changed_settings(), json::Style::Pretty);
    const History entries{HistoryEntry{9, "move", "x", "E:\\", 5, 2, 0, 0.5, 1.0, 2.0, "done"},
                          HistoryEntry{8, "copy", "y", "F:\\", 7, 1, 1, 0.5, 1.0, 2.0, "failed"}};
    const std::string history_text = history_json(entries, json::Style::Pretty);
    const History one{HistoryEntry{10, "copy", "t", "d", 1, 1, 0, 1.0, 1.0, 1.0, "done"}};
    struct Case {
        std::string name;
        std::string file;
        std::string at_load;  // the content while it is loaded
        bool read_fault;      // the load's reads fail with a sharing violation (held for
                              // longer than the load waits)
        std::string at_write; // the content the writes find in place
        std::function<bool()> loads_nothing;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"settings held at load", kSettingsPath, settings_text, true, settings_text,
         [this] { return load_settings(fs, system) == Settings{}; },
         [this] { write_settings(fs, system, Settings{}); }},
        {"history held at load", kHistoryPath, history_text, true, history_text,
         [this] { return load_history(fs, system).empty(); },
         [this, one] { write_history(fs, system, one); }},
        {"settings damaged at load, mended by hand before the write", kSettingsPath,
         R"({"threads":-1})", false, settings_text,
         [this] { return load_settings(fs, system) == Settings{}; },
         [this] { write_settings(fs, system, Settings{}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs.erase(kDir);
        fs.add_file(c.file, c.at_load);
        if (c.read_fault) {
            fs.fail(FsOp::read_file, c.file, win_error::sharing_violation);
        }
        EXPECT_TRUE(c.loads_nothing());
        fs.clear_faults();                        // let go of by the first write
        EXPECT_EQ(fs.content(c.file), c.at_load); // loading changes nothing of the file itself
        EXPECT_FALSE(fs.exists(c.file + ".bad"));
        fs.put_content(c.file, c.at_write);

        c.write();
        EXPECT_EQ(fs.content(c.file + ".bad"), c.at_write);
        EXPECT_NE(fs.content(c.file), c.at_write);
        EXPECT_FALSE(fs.exists(c.file + ".tmp"));

        // Only the first write keeps it: the file in place is now the program's own.
        fs.put_content(c.file + ".bad", "kept");
        c.write();
        EXPECT_EQ(fs.content(c.file + ".bad"), "kept");
        fs.clear_faults();
    }
}

TEST_F(StoredFiles, FileThatCouldNotBeLoadedAndCannotBeKeptIsNotOverwritten) {
    fs.add_file(kSettingsPath, R"({"sound":false})");
    fs.fail(FsOp::read_file, kSettingsPath, win_error::sharing_violation);
    EXPECT_EQ(load_settings(fs, system), Settings{});
    fs.clear_faults();
    fs.fail(FsOp::write_file, kSettingsPath + ".bad.tmp", win_error::disk_full, 1);
    write_settings(fs, system, changed_settings());
    EXPECT_EQ(fs.content(kSettingsPath), R"({"sound":false})");
    // The next write tries again.
    write_settings(fs, system, changed_settings());
    EXPECT_EQ(fs.content(kSettingsPath + ".bad"), R"({"sound":false})");
    EXPECT_EQ(load_settings(fs, system), changed_settings());
}

// The damaged original is kept at the first write; a later start whose one read met a lock
// keeps the file it could not load as well, at its own first write, but never over the
// earlier copy: either may be the only copy of the user's data.
TEST_F(StoredFiles, KeptCopiesAreNeverWrittenOver) {
    for (const DamagedCase& c : damaged_cases("[{\"time\":1}]")) {
        SCOPED_TRACE(c.file);
        fs.erase(kDir);
        fs.add_file(c.file, c.damaged);
        EXPECT_TRUE(c.loads_nothing());
        c.write_one();
        ASSERT_EQ(fs.content(c.file + ".bad"), c.damaged);
        const std::optional<std::string> first_written = fs.content(c.file);

        // A later start: its read meets a sharing violation for longer than it waits.
        fs.fail(FsOp::read_file, c.file, win_error::sharing_violation);
        EXPECT_TRUE(c.loads_nothing());
        fs.clear_faults();
        c.write_two();
        EXPECT_EQ(fs.content(c.file + ".bad"), c.damaged);
        EXPECT_EQ(fs.content(c.file + ".bad.2"), first_written);
        EXPECT_NE(fs.content(c.file), first_written);

        // One more such start, whose first write still finds the file held: moved aside
        // whole to the next free name.
        const std::optional<std::string> second_written = fs.content(c.file);
        fs.fail(FsOp::read_file, c.file, win_error::sharing_violation);
        EXPECT_TRUE(c.loads_nothing());
        c.write_one();
        fs.clear_faults();
        EXPECT_EQ(fs.content(c.file + ".bad"), c.damaged);
        EXPECT_EQ(fs.content(c.file + ".bad.2"), first_written);
        EXPECT_EQ(fs.content(c.file + ".bad.3"), second_written);
        EXPECT_FALSE(fs.exists(c.file + ".bad.tmp"));
        EXPECT_FALSE(fs.exists(c.file + ".unloaded"));
    }
}

// A start that could not load the file holds defaults until its first write. A later launch
// that loads the same file well in the meantime (one that only hands over, or --register)
// must not take away the note: the running instance's write would then put its defaults
// over the user's file with no copy kept.
TEST_F(StoredFiles, ALaterGoodLoadLeavesTheRunningInstancesNote) {
    const std::string users = settings_json(changed_settings(), json::Style::Pretty);
    fs.add_file(kSettingsPath, users);
    fs.fail(FsOp::read_file, kSettingsPath, win_error::sharing_violation);
    EXPECT_EQ(load_settings(fs, system), Settings{}); // the running instance
    fs.clear_faults();
    EXPECT_EQ(load_settings(fs, system), changed_settings()); // a later launch
    write_settings(fs, system, Settings{});                   // the running instance
    EXPECT_EQ(fs.content(kSettingsPath + ".bad"), users);
    EXPECT_FALSE(fs.exists(kSettingsPath + ".unloaded"));
}

// Fails the calls of `op` on `path` with `code`: the first `count` of them, or every one when
// `count` is 0 (a hold that outlasts any wait).
void fail_calls(FakeFileSystem& fs, FsOp op, const std::string& path, std::uint32_t code,
                std::uint32_t count) {
    if (count == 0) {
        fs.fail(op, path, code);
    }
    for (std::uint32_t n = 1; n <= count; ++n) {
        fs.fail(op, path, code, n);
    }
}

// A load that meets another program's passing hold on the file tries again a few times,
// waiting through the system's clock, before the file counts as absent.
TEST(StoredFileHolds, LoadWaitsBrieflyForAFileHeldByAnotherProgram) {
    struct Case {
        std::string name;
        std::uint32_t code;
        std::uint32_t failed_reads; // 0: every read fails
        bool loads;
    };
    const Case cases[] = {
        {"one sharing violation", win_error::sharing_violation, 1, true},
        {"three lock violations", win_error::lock_violation, 3, true},
        {"held for longer than the wait", win_error::sharing_violation, 0, false},
        {"access denied is not waited for", win_error::access_denied, 0, false},
    };
    const std::string text = settings_json(changed_settings(), json::Style::Pretty);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileSystem fs;
        FakeSystem system;
        system.set_env("APPDATA", std::string(kAppData));
        fs.add_file(kSettingsPath, text);
        fail_calls(fs, FsOp::read_file, kSettingsPath, c.code, c.failed_reads);
        const MonoTime start = system.monotonic_now();
        EXPECT_EQ(load_settings(fs, system), c.loads ? changed_settings() : Settings{});
        EXPECT_EQ(fs.exists(kSettingsPath + ".unloaded"), !c.loads);

        const std::vector<test::FsCall> calls = fs.calls();
        const auto reads = std::count_if(calls.begin(), calls.end(), [](const test::FsCall& r) {
            return r.op == FsOp::read_file && r.path == kSettingsPath;
        });
        const std::chrono::milliseconds waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(system.monotonic_now() - start);
        if (c.code == win_error::access_denied) {
            EXPECT_EQ(reads, 1);
            EXPECT_EQ(system.sleeps(), 0u);
        } else if (c.loads) {
            EXPECT_EQ(reads, c.failed_reads + 1);
            EXPECT_EQ(system.sleeps(), c.failed_reads);
        } else {
            // Bounded: a few reads over a few hundred milliseconds, then the defaults.
            EXPECT_GE(reads, 5);
            EXPECT_LE(reads, 20);
            EXPECT_GE(waited, std::chrono::milliseconds(200));
            EXPECT_LE(waited, std::chrono::milliseconds(600));
        }
        EXPECT_EQ(waited, system.slept());
    }
}

// The program about to run waits longer for a settings file another program holds (a backup
// tool or a scanner at log-on): a hold of two seconds ends in the user's settings, not the
// defaults. One that outlasts the wait is told apart from a file that is absent or damaged.
TEST(StoredFileHolds, StartUpWaitsSecondsForAHeldSettingsFile) {
    struct Case {
        std::string name;
        std::optional<std::string> content; // none: no file
        std::uint32_t code;
        std::uint32_t failed_reads; // 0: every read fails
        SettingsLoad expected;
    };
    const Settings users = changed_settings();
    const std::string text = settings_json(users, json::Style::Pretty);
    const Case cases[] = {
        {"held for two seconds", text, win_error::sharing_violation, 80, {users, false}},
        {"locked for two seconds", text, win_error::lock_violation, 80, {users, false}},
        {"held for longer than the wait", text, win_error::sharing_violation, 0, {{}, true}},
        {"access denied", text, win_error::access_denied, 0, {{}, false}},
        {"damaged", R"({"threads":-1})", win_error::success, 0, {{}, false}},
        {"absent", std::nullopt, win_error::success, 0, {{}, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileSystem fs;
        FakeSystem system;
        system.set_env("APPDATA", std::string(kAppData));
        if (c.content) {
            fs.add_file(kSettingsPath, *c.content);
        }
        if (c.code != win_error::success) {
            fail_calls(fs, FsOp::read_file, kSettingsPath, c.code, c.failed_reads);
        }
        EXPECT_EQ(load_settings_waiting(fs, system, START_HELD_WAIT), c.expected);
        if (c.expected.held) {
            // Bounded: a few seconds, then the program runs on the defaults.
            EXPECT_GE(system.slept(), std::chrono::milliseconds(2500));
            EXPECT_LE(system.slept(), std::chrono::milliseconds(5000));
        }
        EXPECT_EQ(fs.content(kSettingsPath), c.content); // loading never changes the file
    }
}

// A program that found the settings file held at start-up reads it again before it writes:
// while it is still held it says so; once it reads, the program holds its content, so its write
// keeps no copy of it; one that turned out damaged is still kept before the write replaces it.
TEST_F(StoredFiles, ASettingsFileReadAgainAfterAHoldIsTheProgramsOwn) {
    const std::string users = settings_json(changed_settings(), json::Style::Pretty);
    fs.add_file(kSettingsPath, users);
    fs.fail(FsOp::read_file, kSettingsPath, win_error::sharing_violation);
    ASSERT_TRUE(load_settings_waiting(fs, system, START_HELD_WAIT).held);
    EXPECT_EQ(reread_settings(fs, system), (SettingsLoad{{}, true}));
    fs.clear_faults();
    EXPECT_EQ(reread_settings(fs, system), (SettingsLoad{changed_settings(), false}));
    Settings changed = changed_settings();
    changed.sound = false;
    write_settings(fs, system, changed);
    EXPECT_EQ(fs.content(kSettingsPath), settings_json(changed, json::Style::Pretty));
    EXPECT_EQ(fs.names_in(kDir), std::vector<std::string>{"settings.json"});

    // Damaged by the time it reads again: the defaults, and the damaged file is kept.
    fs.put_content(kSettingsPath, users);
    fs.fail(FsOp::read_file, kSettingsPath, win_error::sharing_violation);
    ASSERT_TRUE(load_settings_waiting(fs, system, START_HELD_WAIT).held);
    fs.clear_faults();
    fs.put_content(kSettingsPath, "{\"sound\":");
    EXPECT_EQ(reread_settings(fs, system), (SettingsLoad{{}, false}));
    write_settings(fs, system, Settings{});
    EXPECT_EQ(fs.content(kSettingsPath + ".bad"), "{\"sound\":");
}

// The history file is waited for at start-up as the settings file is, and read again after a
// hold in the same way: while it is still held the read again says so; once it reads, the
// program holds its entries, so its write keeps no copy; one that turned out damaged is still
// kept before the write replaces it.
TEST_F(StoredFiles, AHistoryFileHeldAtStartUpIsWaitedForAndReadAgain) {
    const History entries{HistoryEntry{9, "move", "x", "E:\\", 5, 2, 0, 0.5, 1.0, 2.0, "done"}};
    const std::string text = history_json(entries, json::Style::Pretty);
    fs.add_file(kHistoryPath, text);
    fail_calls(fs, FsOp::read_file, kHistoryPath, win_error::sharing_violation, 80); // 2 s
    EXPECT_EQ(load_history_waiting(fs, system, START_HELD_WAIT), (HistoryLoad{entries, false}));
    fs.clear_faults();

    fs.fail(FsOp::read_file, kHistoryPath, win_error::sharing_violation);
    EXPECT_EQ(load_history_waiting(fs, system, START_HELD_WAIT), (HistoryLoad{{}, true}));
    EXPECT_EQ(reread_history(fs, system), (HistoryLoad{{}, true}));
    fs.clear_faults();
    EXPECT_EQ(reread_history(fs, system), (HistoryLoad{entries, false}));
    History more = entries;
    push_history(more, HistoryEntry{10, "copy", "t", "d", 1, 1, 0, 1.0, 1.0, 1.0, "done"});
    write_history(fs, system, more);
    EXPECT_EQ(fs.content(kHistoryPath), history_json(more, json::Style::Pretty));
    EXPECT_EQ(fs.names_in(kDir), std::vector<std::string>{"history.json"});

    // Damaged by the time it reads again: no entries, and the damaged file is kept.
    fs.fail(FsOp::read_file, kHistoryPath, win_error::sharing_violation);
    ASSERT_TRUE(load_history_waiting(fs, system, START_HELD_WAIT).held);
    fs.clear_faults();
    fs.put_content(kHistoryPath, "[{\"time\":");
    EXPECT_EQ(reread_history(fs, system), (HistoryLoad{{}, false}));
    write_history(fs, system, entries);
    EXPECT_EQ(fs.content(kHistoryPath + ".bad"), "[{\"time\":");
    EXPECT_EQ(load_history(fs, system), entries);
}

// A replace refused because another program has the stored file open (a later launch reading
// it) is tried again briefly: the change reaches the file once the reader lets go.
TEST(StoredFileHolds, ReplaceWaitsBrieflyForAReaderOfTheStoredFile) {
    struct Case {
        std::string name;
        std::uint32_t code;
        std::uint32_t failed_moves; // 0: every replace fails
    };
    const Case cases[] = {
        {"access denied twice", win_error::access_denied, 2},
        {"a sharing violation", win_error::sharing_violation, 1},
        {"held for longer than the wait", win_error::access_denied, 0},
    };
    const std::string old = R"({"sound":false})";
    const std::string text = settings_json(changed_settings(), json::Style::Pretty);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileSystem fs;
        FakeSystem system;
        system.set_env("APPDATA", std::string(kAppData));
        fs.add_file(kSettingsPath, old);
        // Only the replace of the stored file: the target path of the move from ".tmp".
        fail_calls(fs, FsOp::move_file, kSettingsPath, c.code, c.failed_moves);
        write_settings(fs, system, changed_settings());
        const std::vector<test::FsCall> calls = fs.calls();
        const auto moves = std::count_if(calls.begin(), calls.end(), [](const test::FsCall& m) {
            return m.op == FsOp::move_file && m.path2 == kSettingsPath;
        });
        if (c.failed_moves != 0) {
            EXPECT_EQ(fs.content(kSettingsPath), text);
            EXPECT_FALSE(fs.exists(kSettingsPath + ".tmp"));
            EXPECT_EQ(moves, c.failed_moves + 1);
            EXPECT_EQ(system.sleeps(), c.failed_moves);
        } else {
            EXPECT_EQ(fs.content(kSettingsPath), old);
            EXPECT_EQ(fs.content(kSettingsPath + ".tmp"), text);
            EXPECT_LE(moves, 20);
            EXPECT_LE(system.slept(), std::chrono::milliseconds(600));
        }
        EXPECT_FALSE(fs.exists(kSettingsPath + ".bad")); // it read well: nothing to keep
    }
}

TEST_F(StoredFiles, WriteWithoutACheckKeepsNoCopy) {
    const std::string path = kDir + "\\other.json";
    fs.add_file(path, "not json");
    write_stored_text(fs, system, "other.json", "{}", {});
    EXPECT_EQ(fs.content(path), "{}");
    EXPECT_FALSE(fs.exists(path + ".bad"));
    EXPECT_EQ(read_stored_text(fs, system, "other.json"), "{}");
}

TEST_F(StoredFiles, HistoryRoundTripAndLimit) {
    History list;
    for (std::uint64_t i = 0; i < HISTORY_LIMIT + 5; ++i) {
        push_history(list, HistoryEntry{i, "copy", "t" + std::to_string(i), "D:\\", i, 1, 0,
                                        0.25 * static_cast<double>(i), 1e16, 2.5e-6, "done"});
    }
    ASSERT_EQ(list.size(), HISTORY_LIMIT);
    EXPECT_EQ(list.front().time, HISTORY_LIMIT + 4); // newest first
    EXPECT_EQ(list.back().time, 5u);
    write_history(fs, system, list);
    EXPECT_EQ(load_history(fs, system), list);
    write_history(fs, system, {});
    EXPECT_EQ(fs.content(kHistoryPath), "[]");
}

} // namespace
} // namespace kestrin
