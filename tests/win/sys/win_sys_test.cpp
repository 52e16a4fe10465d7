// The Win32 backend of the seam against the real system (under Wine here). Only what Wine
// does faithfully is pinned; behaviour that needs real Windows is tested on the fakes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/win_scratch.hpp"
#include "sys/os_helpers.hpp"
#include "sys/win32/backend.hpp"
#include "sys/win32/wide.hpp"
#include "util/path.hpp"

namespace kestrin {
namespace {

// Every test here goes through the real Win32 file system backend.
const FileSystem& fs() {
    return win32::real_file_system();
}

using test::pattern;
using test::remove_tree;
using test::test_tmp_dir;

// Each test works in its own folder, named after the test, below the scratch root. The folder is
// cleared before and after, so files left by an aborted run cannot change results.
class WinSys : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = test_tmp_dir() + "\\win_sys\\" + info->name();
        remove_tree(fs(), dir_);
        ASSERT_EQ(create_folders(fs(), long_path(dir_)), 0u) << dir_;
    }
    void TearDown() override { remove_tree(fs(), dir_); }

    // The extended-length path of a name inside the scratch folder.
    [[nodiscard]] std::string at(const std::string& name) const {
        // Goes through long_path, so most calls use the extended-length form. Some checks pass
        // dir_ as a plain path to cover the other form.
        return long_path(dir_ + "\\" + name);
    }

    std::string dir_;
};

// The same file is rewritten for every case, so each write must replace earlier, longer content.
// The size reported by stat must equal the bytes written, embedded NULs included.
TEST_F(WinSys, WholeFileWriteAndRead) {
    struct Case {
        const char* what;
        std::string data;
        bool flush;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"small, flushed", "{\n  \"a\": 1\n}", true},
        {"binary with NULs", std::string("a\0b\0\xFF", 5), false},
        {"several buffers", pattern(200'000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(fs().write_file(at("f.json"), c.data, c.flush), 0u);
        const auto back = fs().read_file(at("f.json"));
        ASSERT_TRUE(back.ok()) << back.error;
        EXPECT_EQ(back.value, c.data);
        EXPECT_EQ(fs().stat(at("f.json")).value.size, c.data.size());
    }
    // A shorter write truncates.
    ASSERT_EQ(fs().write_file(at("f.json"), "xy", false), 0u);
    EXPECT_EQ(fs().read_file(at("f.json")).value, "xy");

    // A missing file and a missing parent folder give different codes. Writing into a missing
    // folder does not create that folder.
    EXPECT_EQ(fs().read_file(at("none")).error, win_error::file_not_found);
    EXPECT_EQ(fs().read_file(at("no\\none")).error, win_error::path_not_found);
    EXPECT_EQ(fs().write_file(at("no\\none"), "x", false), win_error::path_not_found);
    // Reading a folder as if it were a file must fail; only that it fails is checked, not the
    // code.
    EXPECT_NE(fs().read_file(long_path(dir_)).error, 0u); // a folder
}

// The backend hands the callback's answer to the system's copy engine as it is. Wine's copy
// engine never calls the routine, so no run here could show a wrong value: they are pinned at
// compile time instead.
static_assert(static_cast<DWORD>(CopyProgressAnswer::proceed) == PROGRESS_CONTINUE);
static_assert(static_cast<DWORD>(CopyProgressAnswer::cancel) == PROGRESS_CANCEL);
static_assert(static_cast<DWORD>(CopyProgressAnswer::stop) == PROGRESS_STOP);
static_assert(static_cast<DWORD>(CopyProgressAnswer::quiet) == PROGRESS_QUIET);

TEST_F(WinSys, CopyWithProgressAndFailIfExists) {
    const std::string data = pattern(3'000'000);
    ASSERT_EQ(fs().write_file(at("src.bin"), data, false), 0u);

    // Wine's copy engine may never call the routine; when it does, the figures must be sane.
    std::uint64_t last = 0;
    bool sane = true;
    // sane latches false at the first bad report. total must be the source size, and done must
    // neither exceed total nor fall below the previous value.
    const CopyProgress progress = [&](std::uint64_t total, std::uint64_t done) {
        sane = sane && total == data.size() && done <= total && done >= last;
        last = done;
        return CopyProgressAnswer::proceed;
    };
    // The second copy adds no_buffering. Each copy is compared byte for byte with the source.
    for (const std::uint32_t flags :
         {copy_flag::allow_decrypted_destination,
          copy_flag::allow_decrypted_destination | copy_flag::no_buffering}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(fs().copy_file(at("src.bin"), at("dst.bin"), flags, progress), 0u);
        EXPECT_EQ(fs().read_file(at("dst.bin")).value, data);
        EXPECT_TRUE(sane);
    }
    // Without a callback too.
    ASSERT_EQ(fs().copy_file(at("src.bin"), at("plain.bin"), 0, {}), 0u);
    EXPECT_EQ(fs().read_file(at("plain.bin")).value, data);

    ASSERT_EQ(fs().write_file(at("other.bin"), "keep me", false), 0u);
    // fail_if_exists refuses an existing destination and leaves its content untouched.
    EXPECT_EQ(fs().copy_file(at("src.bin"), at("other.bin"), copy_flag::fail_if_exists, progress),
              win_error::file_exists);
    EXPECT_EQ(fs().read_file(at("other.bin")).value, "keep me");
    EXPECT_EQ(fs().copy_file(at("none.bin"), at("x.bin"), 0, progress), win_error::file_not_found);
}

TEST_F(WinSys, VerificationReaderReadsToTheEnd) {
    const std::string data = pattern(5'000'123);
    ASSERT_EQ(fs().write_file(at("v.bin"), data, false), 0u);
    auto reader = fs().open_read(at("v.bin"));
    ASSERT_TRUE(reader.ok()) << reader.error;
    EXPECT_EQ(reader.value->size().value, data.size());
    std::string back;
    // Buffers of 4 << 20, that is 4,194,304 bytes. For a 5,000,123-byte file the reads return at
    // most that much, then the rest, for example 805,819, and then a zero-length read that ends
    // the loop.
    std::vector<char> buffer(4 << 20);
    for (;;) {
        const auto n = reader.value->read(buffer.data(), buffer.size());
        ASSERT_TRUE(n.ok()) << n.error;
        if (n.value == 0) {
            break;
        }
        back.append(buffer.data(), n.value);
    }
    EXPECT_EQ(back, data);
    // Shared for reading, writing and deleting: the copy engine or a second reader may use
    // the file meanwhile, and it can be deleted while it is open.
    EXPECT_TRUE(fs().open_read(at("v.bin")).ok());
    // The reader opened above is still alive, so this delete succeeds only if the file was opened
    // with delete sharing.
    EXPECT_EQ(fs().delete_file(at("v.bin")), 0u);
    EXPECT_EQ(fs().open_read(at("none")).error, win_error::file_not_found);
}

TEST_F(WinSys, MoveRenameAndReplace) {
    ASSERT_EQ(fs().write_file(at("a.txt"), "a", false), 0u);
    ASSERT_EQ(fs().write_file(at("b.txt"), "b", false), 0u);
    // Without replace_existing, an existing target gives already_exists and keeps its content.
    // With it, the source's content replaces the target and the source name disappears.
    EXPECT_EQ(fs().move_file(at("a.txt"), at("b.txt"), 0), win_error::already_exists);
    EXPECT_EQ(fs().read_file(at("b.txt")).value, "b");
    ASSERT_EQ(fs().move_file(at("a.txt"), at("b.txt"), move_flag::replace_existing), 0u);
    EXPECT_EQ(fs().read_file(at("b.txt")).value, "a");
    EXPECT_FALSE(path_exists(fs(), dir_ + "\\a.txt"));
    // a.txt was moved away, so moving it again finds nothing.
    EXPECT_EQ(fs().move_file(at("a.txt"), at("c.txt"), 0), win_error::file_not_found);

    // A whole folder moves in one rename.
    ASSERT_EQ(create_folders(fs(), at("tree\\sub")), 0u);
    ASSERT_EQ(fs().write_file(at("tree\\sub\\f"), "deep", false), 0u);
    ASSERT_EQ(fs().move_file(at("tree"), at("moved"), 0), 0u);
    EXPECT_EQ(fs().read_file(at("moved\\sub\\f")).value, "deep");
    EXPECT_FALSE(path_exists(fs(), dir_ + "\\tree"));
}

TEST_F(WinSys, DeleteRemoveAndAttributes) {
    // A file marked read-only cannot be deleted until its attributes are reset to normal. A second
    // delete then reports the file as missing.
    ASSERT_EQ(fs().write_file(at("ro.txt"), "x", false), 0u);
    ASSERT_EQ(fs().set_attributes(at("ro.txt"), file_attr::readonly | file_attr::hidden), 0u);
    const auto attributes = fs().attributes(at("ro.txt"));
    ASSERT_TRUE(attributes.ok());
    EXPECT_EQ(attributes.value & (file_attr::readonly | file_attr::hidden),
              file_attr::readonly | file_attr::hidden);
    EXPECT_EQ(fs().delete_file(at("ro.txt")), win_error::access_denied);
    ASSERT_EQ(fs().set_attributes(at("ro.txt"), file_attr::normal), 0u);
    EXPECT_EQ(fs().attributes(at("ro.txt")).value & (file_attr::readonly | file_attr::hidden), 0u);
    EXPECT_EQ(fs().delete_file(at("ro.txt")), 0u);
    EXPECT_EQ(fs().delete_file(at("ro.txt")), win_error::file_not_found);

    // create_folder makes one level only: an existing folder and a missing parent each give their
    // own code. A folder that is not empty cannot be removed.
    ASSERT_EQ(fs().create_folder(at("d")), 0u);
    EXPECT_EQ(fs().create_folder(at("d")), win_error::already_exists);
    EXPECT_EQ(fs().create_folder(at("x\\y")), win_error::path_not_found);
    ASSERT_EQ(fs().write_file(at("d\\f"), "x", false), 0u);
    EXPECT_EQ(fs().remove_folder(at("d")), win_error::dir_not_empty);
    ASSERT_EQ(fs().delete_file(at("d\\f")), 0u);
    EXPECT_EQ(fs().remove_folder(at("d")), 0u);
    EXPECT_FALSE(path_exists(fs(), dir_ + "\\d"));
    EXPECT_EQ(fs().set_attributes(at("none"), file_attr::normal), win_error::file_not_found);

    // A NUL inside a path is refused rather than cut short to another, existing path.
    ASSERT_EQ(fs().write_file(at("keep"), "k", false), 0u);
    // The explicit length keeps the NUL and the suffix in the string. A conversion that stopped at
    // the NUL would act on "keep", which must survive unchanged.
    const std::string cut = at("keep") + std::string("\0.tmp", 5);
    EXPECT_EQ(fs().delete_file(cut), win_error::invalid_name);
    EXPECT_EQ(fs().move_file(cut, at("moved"), 0), win_error::invalid_name);
    EXPECT_EQ(fs().write_file(cut, "x", false), win_error::invalid_name);
    EXPECT_FALSE(path_exists(fs(), dir_ + "\\keep" + std::string("\0", 1)));
    EXPECT_EQ(fs().read_file(at("keep")).value, "k");
}

TEST_F(WinSys, StatAndListing) {
    ASSERT_EQ(fs().write_file(at("f.bin"), pattern(1234), false), 0u);
    ASSERT_EQ(fs().create_folder(at("sub")), 0u);
    // A plain file and a plain folder must give the same answers in both link modes.
    for (const LinkMode mode : {LinkMode::follow, LinkMode::no_follow}) {
        const auto file = fs().stat(at("f.bin"), mode);
        ASSERT_TRUE(file.ok()) << file.error;
        EXPECT_EQ(file.value.size, 1234u);
        EXPECT_FALSE(file.value.is_directory());
        EXPECT_NE(file.value.last_write_time, 0u);
        const auto folder = fs().stat(at("sub"), mode);
        ASSERT_TRUE(folder.ok()) << folder.error;
        EXPECT_TRUE(folder.value.is_folder());
    }
    // The planner reads the destination on its plain path.
    EXPECT_TRUE(fs().stat(dir_ + "\\sub").value.is_folder());
    EXPECT_EQ(fs().stat(at("none")).error, win_error::file_not_found);
    EXPECT_EQ(fs().stat(at("no\\none")).error, win_error::path_not_found);

    const auto listing = fs().list_folder(long_path(dir_));
    ASSERT_TRUE(listing.ok()) << listing.error;
    ASSERT_EQ(listing.value.size(), 2u); // "." and ".." are left out
    for (const DirEntry& e : listing.value) {
        SCOPED_TRACE(e.name);
        if (e.name == "f.bin") {
            EXPECT_EQ(e.size, 1234u);
            EXPECT_FALSE(e.is_directory());
        } else {
            EXPECT_EQ(e.name, "sub");
            EXPECT_TRUE(e.is_directory());
            EXPECT_FALSE(e.is_linked_folder());
        }
    }
    EXPECT_TRUE(fs().list_folder(at("sub")).value.empty());
    EXPECT_EQ(fs().list_folder(at("none")).error, win_error::path_not_found);
    // '/' after the extended-length prefix is no separator.
    EXPECT_FALSE(fs().list_folder("\\\\?\\" + dir_ + "/sub").ok());
}

TEST_F(WinSys, PathsLongerThanMaxPath) {
    std::string deep = dir_;
    const std::string segment(60, 'd');
    // Appends 60-character segments until the folder path reaches 400 characters. The file path
    // thus passes 260 characters, and every operation has to work through long_path.
    while (deep.size() < 400) {
        deep += "\\" + segment;
    }
    ASSERT_EQ(create_folders(fs(), long_path(deep)), 0u);
    const std::string file = deep + "\\file.txt";
    ASSERT_GT(file.size(), 260u);
    ASSERT_EQ(fs().write_file(long_path(file), "far down", true), 0u);
    EXPECT_TRUE(path_exists(fs(), file));
    EXPECT_EQ(fs().read_file(long_path(file)).value, "far down");
    ASSERT_EQ(fs().copy_file(long_path(file), long_path(deep + "\\copy.txt"),
                             copy_flag::fail_if_exists, {}),
              0u);
    ASSERT_EQ(fs().move_file(long_path(deep + "\\copy.txt"), long_path(deep + "\\moved.txt"), 0),
              0u);
    const auto listing = fs().list_folder(long_path(deep));
    ASSERT_TRUE(listing.ok());
    // copy.txt was renamed, so the folder holds file.txt and moved.txt.
    EXPECT_EQ(listing.value.size(), 2u);
    // 8 is the length of "far down".
    EXPECT_EQ(fs().stat(long_path(deep + "\\moved.txt")).value.size, 8u);
}

TEST_F(WinSys, NonAsciiNamesRoundTrip) {
    const std::string names[] = {
        "Gr\xC3\xBC\xC3\x9F"
        "e.txt",                                // Grüße
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", // 日本語
        "emoji \xF0\x9F\x98\x80.bin",           // a character outside the BMP
    };
    // Each file holds its own name as content. It is then found by path_exists on the plain path,
    // read back, and finally found in the listing under the same UTF-8 spelling.
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(fs().write_file(at(name), name, false), 0u);
        EXPECT_TRUE(path_exists(fs(), dir_ + "\\" + name));
        EXPECT_EQ(fs().read_file(at(name)).value, name);
    }
    const auto listing = fs().list_folder(long_path(dir_));
    ASSERT_TRUE(listing.ok());
    std::vector<std::string> listed;
    for (const DirEntry& e : listing.value) {
        listed.push_back(e.name);
    }
    for (const std::string& name : names) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
    }
}

// The entry a path names, under its own name: also when the path spells it in other letters
// or by its short (8.3) name, and when a folder on the way is spelt by its short name.
TEST_F(WinSys, FindEntryGivesTheEntrysOwnName) {
    const std::string long_name = "Long File Name.txt";
    ASSERT_EQ(fs().write_file(at(long_name), "12345", false), 0u);
    ASSERT_EQ(fs().create_folder(at("Sub Folder")), 0u);
    ASSERT_EQ(fs().write_file(at("Sub Folder\\inner.txt"), "12345", false), 0u);
    // Asks the system for an entry's 8.3 name and returns only the last component. If the call
    // fails or the name would not fit, the buffer is cut to empty instead of keeping unused
    // characters.
    const auto short_name_of = [&](const std::string& name) {
        std::wstring buffer(MAX_PATH, L'\0');
        const DWORD n =
            ::GetShortPathNameW(win32::to_wide(at(name)).c_str(), buffer.data(), MAX_PATH);
        EXPECT_GT(n, 0u);
        EXPECT_LT(n, static_cast<DWORD>(MAX_PATH));
        buffer.resize(n < MAX_PATH ? n : 0);
        const std::string short_path = win32::from_wide(buffer);
        return short_path.substr(short_path.rfind('\\') + 1);
    };
    const std::string short_name = short_name_of(long_name);
    // If the volume made no short names, the short name would equal the long one and the
    // short-name cases would prove nothing, so the test fails here.
    ASSERT_NE(short_name, long_name);
    const std::string short_folder = short_name_of("Sub Folder");
    ASSERT_NE(short_folder, "Sub Folder");
    // The system takes the folder's short name for the folder: no folder of that name is made.
    EXPECT_EQ(fs().create_folder(at(short_folder)), win_error::already_exists);

    struct Case {
        std::string path;
        std::string name;
        bool folder;
    };
    // Lookups by another letter case, by short name, and through a folder given by its short name
    // must all report the stored long name. Only files have their 5-byte size checked.
    const Case cases[] = {
        {at(long_name), long_name, false},
        {at("LONG FILE NAME.TXT"), long_name, false},
        {at(short_name), long_name, false},
        {dir_ + "\\" + short_name, long_name, false}, // the plain path too
        {at("sub folder"), "Sub Folder", true},
        {at(short_folder), "Sub Folder", true},
        {at(short_folder + "\\inner.txt"), "inner.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto found = fs().find_entry(c.path);
        ASSERT_TRUE(found.ok()) << found.error;
        EXPECT_EQ(found.value.name, c.name);
        EXPECT_EQ(found.value.is_directory(), c.folder);
        if (!c.folder) {
            EXPECT_EQ(found.value.size, 5u);
        }
    }
    EXPECT_EQ(fs().find_entry(at("none.txt")).error, win_error::file_not_found);
    EXPECT_EQ(fs().find_entry(at("no\\none.txt")).error, win_error::path_not_found);
    // A pattern is no name: it would find whatever entry matches it first.
    for (const char* pattern :
         {"*.txt", "Long?File Name.txt", "Long<", "Long File Name.tx>", "\"Long File Name.txt"}) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(fs().find_entry(at(pattern)).error, win_error::invalid_name);
    }
}

// full_path resolves . and .., turns forward slashes into backslashes, and keeps a trailing
// separator.
TEST(WinSysPaths, FullPathsRootsAndVolumeRoots) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"C:\\a\\..\\b", "C:\\b"},
        {"C:/a/./b/", "C:\\a\\b\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const auto full = fs().full_path(c.in);
        ASSERT_TRUE(full.ok()) << full.error;
        EXPECT_EQ(full.value, c.out);
    }

    // Roots in both forms: listed without a doubled separator, and seen as folders.
    for (const char* root : {"C:\\", "\\\\?\\C:\\"}) {
        SCOPED_TRACE(root);
        EXPECT_TRUE(fs().list_folder(root).ok());
        EXPECT_TRUE(fs().stat(root).value.is_folder());
        EXPECT_TRUE(path_exists(fs(), root));
    }

    // The system keeps the extended-length prefix in the volume's root, so the two forms
    // of one path name different roots.
    const Volumes& volumes = win32::real_volumes();
    EXPECT_EQ(volume_root(volumes, "c:\\windows"), "C:\\");
    EXPECT_EQ(volume_root(volumes, "\\\\?\\c:\\windows"), "\\\\?\\C:\\");
}

// A removed variable must read as unset, while one set to the empty string is present. Name lookup
// ignores letter case. A value of more than 600 characters that includes non-ASCII text must come
// back whole.
TEST(WinSysSystem, EnvironmentTellsUnsetFromEmpty) {
    const System& system = win32::real_system();
    // Made to exist first, so that removing it is a call that must succeed.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"KC_SYS_TEST_VAR", L"x"));
    ASSERT_EQ(system.env("KC_SYS_TEST_VAR"), "x");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"KC_SYS_TEST_VAR", nullptr));
    EXPECT_FALSE(system.env("KC_SYS_TEST_VAR").has_value());
    ASSERT_TRUE(::SetEnvironmentVariableW(L"KC_SYS_TEST_VAR", L""));
    ASSERT_TRUE(system.env("KC_SYS_TEST_VAR").has_value());
    EXPECT_EQ(*system.env("kc_sys_test_var"), "");
    const std::string long_value = "C:\\Users\\J\xC3\xBCrgen\\" + std::string(600, 'v');
    ASSERT_TRUE(::SetEnvironmentVariableW(L"KC_SYS_TEST_VAR", win32::to_wide(long_value).c_str()));
    EXPECT_EQ(system.env("KC_SYS_TEST_VAR"), long_value);
    ASSERT_TRUE(::SetEnvironmentVariableW(L"KC_SYS_TEST_VAR", nullptr));
    EXPECT_FALSE(system.env("KC_SYS_TEST_VAR").has_value());
}

// The temp folder must end in a backslash and exist. Two monotonic readings must not go backwards,
// and the Unix clock must exceed a fixed lower bound, which rules out a zero clock.
TEST(WinSysSystem, TempFolderAndClocks) {
    const System& system = win32::real_system();
    const auto temp = system.temp_folder();
    ASSERT_TRUE(temp.ok()) << temp.error;
    ASSERT_FALSE(temp.value.empty());
    EXPECT_EQ(temp.value.back(), '\\');
    EXPECT_TRUE(path_exists(win32::real_file_system(), temp.value));

    const MonoTime a = system.monotonic_now();
    const MonoTime b = system.monotonic_now();
    EXPECT_LE(a, b);
    EXPECT_GT(system.unix_seconds(), 1'600'000'000u);
}

// For each code the short text must have no trailing newline or blank, no leading blank and no
// suffix. The standard text must be the short text followed by " (os error N)". The raw message
// must report no error and valid UTF-16.
TEST(WinSysSystem, ErrorTextsHaveTheirShape) {
    const System& system = win32::real_system();
    // The wording differs between Windows and Wine; the structure does not.
    for (const std::uint32_t code : {2u, 5u, 17u, 1235u}) {
        SCOPED_TRACE(code);
        const std::string text = os_error_text(system, code);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find(" (os error"), std::string::npos);
        EXPECT_NE(text.back(), '\n');
        EXPECT_NE(text.back(), ' ');
        EXPECT_NE(text.front(), ' ');
        const std::string standard = os_error_standard_text(system, code);
        EXPECT_EQ(standard, text + " (os error " + std::to_string(code) + ")");
        const SystemMessage raw = system.system_message(code);
        EXPECT_EQ(raw.error, 0u);
        EXPECT_TRUE(raw.valid_utf16);
    }
    // A code with no message falls back to a text that names the failing FormatMessageW call and
    // ends with a parenthesis.
    const std::string unknown = os_error_text(system, 12345678);
    const std::string head = "OS Error 12345678 (FormatMessageW() returned error ";
    ASSERT_EQ(unknown.substr(0, head.size()), head);
    EXPECT_EQ(unknown.back(), ')');
    // An NT status (bit 28) is asked of NTDLL; whatever it answers, a text comes back.
    const std::string nt = os_error_text(system, 0xD0000022u);
    EXPECT_FALSE(nt.empty());
    EXPECT_EQ(nt.find(" (os error"), std::string::npos);
}

TEST(WinSysVolumes, SystemDrive) {
    const Volumes& volumes = win32::real_volumes();
    EXPECT_NE(volumes.logical_drives() & (1u << 2), 0u);
    // Expects drive C to be a fixed disk. A path below the root is not a root itself, so
    // drive_type answers no_root_dir.
    EXPECT_EQ(volumes.drive_type("C:\\"), drive_type::fixed);
    EXPECT_EQ(volumes.drive_type("C:\\no\\such\\"), drive_type::no_root_dir);

    const auto info = volumes.volume_information("C:\\");
    ASSERT_TRUE(info.ok()) << info.error;
    EXPECT_FALSE(info.value.file_system.empty());

    const auto space = volumes.disk_space("C:\\");
    ASSERT_TRUE(space.ok()) << space.error;
    EXPECT_GT(space.value.total, 0u);
    EXPECT_LE(space.value.free_to_caller, space.value.total);

    // The volume path of a folder is its drive root, and volume_root upper-cases the drive letter.
    EXPECT_EQ(volumes.volume_path_name("C:\\windows\\system32").value, "C:\\");
    EXPECT_EQ(volume_root(volumes, "c:\\windows\\system32"), "C:\\");

    // The device may or may not answer here; what it answers must fit the buffers.
    const StorageQuery storage = volumes.query_storage('C');
    if (storage.device_descriptor) {
        EXPECT_LE(storage.device_descriptor->size(), 1024u);
    }
    if (storage.seek_penalty) {
        EXPECT_LE(storage.seek_penalty->size(), 16u);
    }
    EXPECT_FALSE(volumes.query_storage('Q').opened);
}

} // namespace
} // namespace kestrin
