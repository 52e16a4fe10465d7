// The settings and history files through the real Win32 backend: a data folder whose path is
// not ASCII, the temporary file and its rename, files in use or read-only, and the copy kept
// of a damaged file.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "records/data_files.hpp"
#include "records/history_json.hpp"
#include "records/settings_json.hpp"
#include "records/stored_file.hpp"
#include "support/win_scratch.hpp"
#include "sys/os_helpers.hpp"
#include "sys/win32/backend.hpp"
#include "sys/win32/file_system.hpp"
#include "sys/win32/wide.hpp"

namespace kestrin {
namespace {

using win32::from_wide;
using win32::to_wide;

using test::remove_tree;
using test::test_tmp_dir;

class RealStoredFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string tmp = test_tmp_dir();
        CreateDirectoryW(to_wide(tmp).c_str(), nullptr);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = tmp + "\\records-" + info->name() + "-" + std::to_string(GetCurrentProcessId());
        remove_tree(fs(), root);
        ASSERT_TRUE(CreateDirectoryW(to_wide(root).c_str(), nullptr));
        // A user name outside ASCII, with a character outside the BMP as well.
        appdata = root + "\\Zoë Dätä ✓ 𝄞\\AppData\\Roaming";
        ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", to_wide(appdata).c_str()));
        dir = appdata + "\\com.kestrinhq.copier";
        settings_path = dir + "\\settings.json";
        history_path = dir + "\\history.json";
    }

    void TearDown() override {
        SetEnvironmentVariableW(L"APPDATA", saved_appdata ? saved_appdata->c_str() : nullptr);
        SetEnvironmentVariableW(L"TMP", saved_tmp ? saved_tmp->c_str() : nullptr);
        remove_tree(fs(), root);
    }

    static std::optional<std::wstring> env(const wchar_t* name) {
        wchar_t buffer[32768];
        SetLastError(0);
        const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
        if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        return std::wstring(buffer, n);
    }

    // The raw bytes of a file, or none.
    static std::optional<std::string> bytes_of(const std::string& path) {
        const SysResult<std::string> r = fs().read_file(path);
        return r.ok() ? std::optional<std::string>(r.value) : std::nullopt;
    }

    static void put(const std::string& path, std::string_view content) {
        ASSERT_EQ(fs().write_file(path, content, false), 0u) << path;
    }

    static bool exists(const std::string& path) {
        return GetFileAttributesW(to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    static const FileSystem& fs() { return win32::real_file_system(); }
    static const System& sys() { return win32::real_system(); }

    static Settings changed_settings() {
        Settings s;
        s.autostart = false;
        s.conflict = Conflict::newer;
        s.threads = 3;
        s.recent = {"D:\\Zoë ✓", "\\\\srv\\share"};
        s.last_version = "1.1.1";
        return s;
    }

    std::optional<std::wstring> saved_appdata = env(L"APPDATA");
    std::optional<std::wstring> saved_tmp = env(L"TMP");
    std::string root;
    std::string appdata;
    std::string dir;
    std::string settings_path;
    std::string history_path;
};

TEST_F(RealStoredFiles, RoundTripInAFolderWhosePathIsNotAscii) {
    EXPECT_EQ(data_dir(sys()), dir);
    EXPECT_EQ(load_settings(fs(), sys()), Settings{}); // no folder yet

    const Settings s = changed_settings();
    write_settings(fs(), sys(), s);
    EXPECT_EQ(bytes_of(settings_path), settings_json(s, json::Style::Pretty));
    EXPECT_EQ(load_settings(fs(), sys()), s);

    const History h{
        HistoryEntry{1700000000, "copy", "Fotos 𝄞", "D:\\Zoë", 1 << 20, 2, 0, 1.5, 699050.5, 1e16,
                     "done"},
        HistoryEntry{1699999999, "move", "a + 2 more", "E:\\", 0, 3, 1, 0.0, 0.0, 0.0, "failed"}};
    write_history(fs(), sys(), h);
    EXPECT_EQ(bytes_of(history_path), history_json(h, json::Style::Pretty));
    EXPECT_EQ(load_history(fs(), sys()), h);

    EXPECT_FALSE(exists(settings_path + ".tmp"));
    EXPECT_FALSE(exists(history_path + ".tmp"));
    EXPECT_FALSE(exists(settings_path + ".bad"));
}

TEST_F(RealStoredFiles, ByteOrderMarkWrittenByAnEditorIsAccepted) {
    ASSERT_EQ(create_folders(fs(), dir), 0u);
    put(settings_path, "\xEF\xBB\xBF{\"sound\":false}\r\n");
    Settings expected;
    expected.sound = false;
    EXPECT_EQ(load_settings(fs(), sys()), expected);
    // A file saved as UTF-16 does not read.
    put(settings_path, std::string("\xFF\xFE{\0}\0", 6));
    EXPECT_EQ(load_settings(fs(), sys()), Settings{});
}

TEST_F(RealStoredFiles, StaleTemporaryFileIsReplacedAndRenamed) {
    ASSERT_EQ(create_folders(fs(), dir), 0u);
    put(settings_path, R"({"verify":true})");
    put(settings_path + ".tmp", "{\"takeover\":fal"); // left by a write that failed earlier
    write_settings(fs(), sys(), changed_settings());
    EXPECT_EQ(load_settings(fs(), sys()), changed_settings());
    EXPECT_FALSE(exists(settings_path + ".tmp"));
}

TEST_F(RealStoredFiles, TemporaryFileInUseLeavesTheStoredFileAlone) {
    ASSERT_EQ(create_folders(fs(), dir), 0u);
    put(settings_path, R"({"verify":true})");
    put(settings_path + ".tmp", "");
    HANDLE held = CreateFileW(to_wide(settings_path + ".tmp").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    write_settings(fs(), sys(), changed_settings());
    CloseHandle(held);
    EXPECT_EQ(bytes_of(settings_path), R"({"verify":true})");
}

TEST_F(RealStoredFiles, ReadOnlyStoredFileIsNeverLeftHalfWritten) {
    ASSERT_EQ(create_folders(fs(), dir), 0u);
    put(settings_path, R"({"verify":true})");
    ASSERT_TRUE(SetFileAttributesW(to_wide(settings_path).c_str(), FILE_ATTRIBUTE_READONLY));
    write_settings(fs(), sys(), changed_settings());
    // Windows refuses to replace a read-only file, so the old one stays and the new text waits
    // in the temporary file; Wine replaces it. Either way the stored file is one whole record.
    const Settings now = load_settings(fs(), sys());
    if (now == changed_settings()) {
        EXPECT_FALSE(exists(settings_path + ".tmp"));
    } else {
        Settings old;
        old.verify = true;
        EXPECT_EQ(now, old);
        EXPECT_EQ(bytes_of(settings_path + ".tmp"),
                  settings_json(changed_settings(), json::Style::Pretty));
    }
}

TEST_F(RealStoredFiles, DamagedFileIsKeptOnceBeforeItIsReplaced) {
    ASSERT_EQ(create_folders(fs(), dir), 0u);
    const std::string damaged = R"([{"time":1,"op":"copy"}])";
    put(history_path, damaged);
    EXPECT_TRUE(load_history(fs(), sys()).empty());

    const History one{HistoryEntry{2, "copy", "t", "d", 1, 1, 0, 1.0, 1.0, 1.0, "done"}};
    write_history(fs(), sys(), one);
    EXPECT_EQ(bytes_of(history_path + ".bad"), damaged);
    EXPECT_EQ(load_history(fs(), sys()), one);

    write_history(fs(), sys(), {});
    EXPECT_EQ(bytes_of(history_path + ".bad"), damaged);
    EXPECT_EQ(bytes_of(history_path), "[]");
}

TEST_F(RealStoredFiles, StoredFileInUseIsNotLost) {
    ASSERT_EQ(create_folders(fs(), dir), 0u);
    const std::string old = R"({"verify":true})";
    put(settings_path, old);
    HANDLE held = CreateFileW(to_wide(settings_path).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(load_settings(fs(), sys()), Settings{}); // cannot be read: absent
    write_settings(fs(), sys(), changed_settings());
    CloseHandle(held);
    // The old content is still there, or kept whole beside the new file.
    if (bytes_of(settings_path) != old) {
        EXPECT_EQ(bytes_of(settings_path + ".bad"), old);
        EXPECT_EQ(load_settings(fs(), sys()), changed_settings());
    }
}

// Held without sharing while the program starts, released before its first write: the file
// reads fine by then, yet the program holds the defaults, not its content.
TEST_F(RealStoredFiles, FileInUseAtLoadIsKeptWhenTheFirstWriteReplacesIt) {
    ASSERT_EQ(create_folders(fs(), dir), 0u);
    const std::string old = settings_json(changed_settings(), json::Style::Pretty);
    put(settings_path, old);
    HANDLE held = CreateFileW(to_wide(settings_path).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Settings loaded = load_settings(fs(), sys());
    CloseHandle(held);
    EXPECT_EQ(loaded, Settings{});

    write_settings(fs(), sys(), loaded);
    EXPECT_EQ(bytes_of(settings_path + ".bad"), old);
    EXPECT_EQ(load_settings(fs(), sys()), Settings{});
    // Once written by the program, the file is its own: the next write keeps no copy.
    ASSERT_TRUE(DeleteFileW(to_wide(settings_path + ".bad").c_str()));
    write_settings(fs(), sys(), changed_settings());
    EXPECT_FALSE(exists(settings_path + ".bad"));
}

// The real system, except that every wait between two attempts on a held file first runs
// `on_wait`: a test lets go of the file exactly when the writer has seen an attempt refused,
// so nothing depends on how long anything takes.
class WaitWatchingSystem final : public System {
public:
    explicit WaitWatchingSystem(std::function<void()> on_wait) : on_wait_(std::move(on_wait)) {}

    std::optional<std::string> env(std::string_view name) const override {
        return real().env(name);
    }
    SysResult<std::string> temp_folder() const override { return real().temp_folder(); }
    SystemMessage system_message(std::uint32_t code) const override {
        return real().system_message(code);
    }
    MonoTime monotonic_now() const override { return real().monotonic_now(); }
    std::uint64_t unix_seconds() const override { return real().unix_seconds(); }
    void sleep_for(std::chrono::milliseconds duration) const override {
        ++waits_;
        if (on_wait_) {
            on_wait_();
        }
        real().sleep_for(duration);
    }

    [[nodiscard]] int waits() const { return waits_; }

private:
    static const System& real() { return win32::real_system(); }

    std::function<void()> on_wait_;
    mutable int waits_ = 0;
};

// Another program has the stored file open while the running program writes it: a later
// launch reading it before it hands over, a scanner. The write waits for it, and lands.
TEST_F(RealStoredFiles, AReaderOfTheStoredFileDelaysTheWriteButDoesNotDropIt) {
    struct Case {
        std::string name;
        std::function<win32::UniqueHandle(const std::string&)> open;
    };
    const auto open_sharing = [](DWORD share) {
        return [share](const std::string& path) {
            return win32::UniqueHandle(CreateFileW(to_wide(path).c_str(), GENERIC_READ, share,
                                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                                   nullptr));
        };
    };
    const Case cases[] = {
        {"a later launch reading it",
         [](const std::string& path) { return win32::open_shared_read(path); }},
        {"a scanner that shares reading only", open_sharing(FILE_SHARE_READ)},
        {"a tool that shares nothing", open_sharing(0)},
    };
    const std::string old = R"({"verify":true})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(create_folders(fs(), dir), 0u);
        put(settings_path, old);
        win32::UniqueHandle held = c.open(settings_path);
        ASSERT_TRUE(held.valid()) << GetLastError();
        WaitWatchingSystem system([&held] { held.reset(); });

        write_settings(fs(), system, changed_settings());
        EXPECT_FALSE(held.valid()); // the writer met the reader at least once, and waited
        EXPECT_GE(system.waits(), 1);
        EXPECT_EQ(bytes_of(settings_path), settings_json(changed_settings(), json::Style::Pretty));
        EXPECT_FALSE(exists(settings_path + ".tmp"));
        EXPECT_FALSE(exists(settings_path + ".bad")); // the file read well: nothing to keep
    }
}

// A later launch's read of a stored file stands in no other program's way: while it is open,
// the file can still be opened to be written, renamed or deleted, and it can itself be read
// while another program writes the file in place.
TEST_F(RealStoredFiles, ALaterLaunchsReadStandsInNoOnesWay) {
    ASSERT_EQ(create_folders(fs(), dir), 0u);
    put(settings_path, R"({"verify":true})");
    const auto open_other = [this](DWORD access) {
        return win32::UniqueHandle(
            CreateFileW(to_wide(settings_path).c_str(), access,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    {
        const win32::UniqueHandle reading = win32::open_shared_read(settings_path);
        ASSERT_TRUE(reading.valid()) << GetLastError();
        EXPECT_TRUE(open_other(GENERIC_WRITE).valid()) << GetLastError();
        EXPECT_TRUE(open_other(DELETE).valid()) << GetLastError();
    }
    const win32::UniqueHandle writing = open_other(GENERIC_READ | GENERIC_WRITE);
    ASSERT_TRUE(writing.valid()) << GetLastError();
    EXPECT_EQ(bytes_of(settings_path), R"({"verify":true})");
}

TEST_F(RealStoredFiles, EmptyAppDataMeansTheTemporaryFolder) {
    const std::string temp = root + "\\Temp ✓";
    ASSERT_TRUE(CreateDirectoryW(to_wide(temp).c_str(), nullptr));
    ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", to_wide(temp).c_str()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", L""));
    EXPECT_EQ(data_dir(sys()), temp + "\\com.kestrinhq.copier");
    write_settings(fs(), sys(), changed_settings());
    EXPECT_EQ(bytes_of(temp + "\\com.kestrinhq.copier\\settings.json"),
              settings_json(changed_settings(), json::Style::Pretty));
    ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", nullptr));
    EXPECT_EQ(load_settings(fs(), sys()), changed_settings());
}

} // namespace
} // namespace kestrin
