// The clipboard's file list and its cut-or-copy effect, put there by a second process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "clipboard_writer.hpp"
#include "shellx/clipboard.hpp"
#include "shellx/reveal_power.hpp"
#include "sys/win32/wide.hpp"
#include "test_folders.hpp"

namespace kestrin::win32 {
namespace {

std::wstring helper_path() {
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring path(own);
    path.resize(path.find_last_of(L'\\') + 1);
    return path + L"shellx_clipboard_helper.exe";
}

// Starts the helper with the arguments; returns its process handle (null on failure).
HANDLE start_helper(const std::vector<std::wstring>& args) {
    const std::wstring application = helper_path();
    std::wstring line = quote_argument(application, true);
    for (const std::wstring& arg : args) {
        line += L' ' + quote_argument(arg);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

// How long a helper may take: far beyond what it needs, only there to turn a hang into a
// failure that says what hung.
constexpr DWORD HELPER_BOUND_MS = 60000;

// Waits for the helper to end and closes its handle; its exit code, or -1 (with a failure
// that names it) when it did not end within the bound, in which case it is ended.
long finish_helper(HANDLE process, const char* what) {
    if (WaitForSingleObject(process, HELPER_BOUND_MS) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the clipboard helper (" << what << ") did not end within "
                      << HELPER_BOUND_MS / 1000 << " s";
        TerminateProcess(process, 99);
        CloseHandle(process);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return static_cast<long>(code);
}

// Runs the helper to its end; its exit code, or -1 when it could not run or did not end.
long run_helper(const std::vector<std::wstring>& args) {
    HANDLE process = start_helper(args);
    if (process == nullptr) {
        ADD_FAILURE() << "the clipboard helper did not start (os error " << GetLastError() << ")";
        return -1;
    }
    return finish_helper(process, from_wide(args.front()).c_str());
}

std::vector<std::wstring> files_args(const std::wstring& effect,
                                     const std::vector<std::wstring>& paths) {
    std::vector<std::wstring> args{L"files", effect};
    args.insert(args.end(), paths.begin(), paths.end());
    return args;
}

TEST(ClipboardFiles, ReadsTheListAndWhetherItWasCut) {
    const std::vector<std::wstring> two{L"C:\\data\\a.txt", L"C:\\data\\folder"};
    const std::vector<std::string> two_text{"C:\\data\\a.txt", "C:\\data\\folder"};
    const struct {
        const char* name;
        std::wstring effect;
        bool is_move;
    } cases[] = {
        {"cut in Explorer", L"2", true},
        {"copied (copy and link)", L"5", false},
        {"copy and move together", L"3", false},
        {"copy only", L"1", false},
        {"no drop effect given", L"-", false},
        {"cut effect in a block too short for 32 bits", L"2:2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run_helper(files_args(c.effect, two)), 0);
        const std::optional<ClipboardFiles> files = clipboard_files();
        ASSERT_TRUE(files.has_value());
        EXPECT_EQ(files->paths, two_text);
        EXPECT_EQ(files->is_move, c.is_move);
    }
}

TEST(ClipboardFiles, KeepsOrderDuplicatesAndNonAsciiNames) {
    const std::vector<std::wstring> paths{L"C:\\data\\\u00e9t\u00e9.bin", L"C:\\x y\\b.txt",
                                          L"C:\\data\\\u00e9t\u00e9.bin",
                                          L"C:\\\u4e2d\u6587\\\U0001F600.txt"};
    ASSERT_EQ(run_helper(files_args(L"2", paths)), 0);
    const std::optional<ClipboardFiles> files = clipboard_files();
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->paths,
              (std::vector<std::string>{"C:\\data\\\u00e9t\u00e9.bin", "C:\\x y\\b.txt",
                                        "C:\\data\\\u00e9t\u00e9.bin",
                                        "C:\\\u4e2d\u6587\\\U0001F600.txt"}));
    EXPECT_TRUE(files->is_move);
}

TEST(ClipboardFiles, NoFilesAnswersNone) {
    ASSERT_EQ(run_helper({L"text", L"just some text"}), 0);
    EXPECT_EQ(clipboard_files(), std::nullopt) << "text only";
    ASSERT_EQ(run_helper(files_args(L"2", {})), 0);
    EXPECT_EQ(clipboard_files(), std::nullopt) << "an empty file list";
}

// Names as the bytes of a wide list: UTF-16 little-endian, NULs as written.
std::vector<unsigned char> wide_bytes(const std::wstring& names) {
    std::vector<unsigned char> bytes;
    for (const wchar_t unit : names) {
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return bytes;
}

std::vector<unsigned char> narrow_bytes(const std::string& names) {
    return {names.begin(), names.end()};
}

// Has the helper put the bytes on the clipboard as its file-list block, through a file (a huge
// block does not fit on a command line).
long put_block(const std::vector<unsigned char>& bytes) {
    const std::wstring file = testing::fresh_folder(L"clipboard-block") + L"\\block.bin";
    {
        std::ofstream out(std::filesystem::path(file), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            ADD_FAILURE() << "the block file could not be written";
            return -1;
        }
    }
    const long code = run_helper({L"block", file});
    DeleteFileW(file.c_str());
    return code;
}

// Any program can put a file list on the clipboard whose offset or names point outside its
// block. Such a list reads as no files, like an empty clipboard; nothing is read past the block.
TEST(ClipboardFiles, AMalformedListIsNoFiles) {
    using testing::drop_block;
    using namespace std::string_literals;
    const DWORD header = sizeof(DROPFILES);
    const std::wstring two = std::wstring(L"C:\\data\\a.txt") + L'\0' + L"C:\\data\\b" + L'\0';
    const std::vector<std::string> two_text{"C:\\data\\a.txt", "C:\\data\\b"};
    // 20,000 names of 100 units each: a block of about 4 MB.
    std::wstring many;
    std::vector<std::string> many_text;
    for (int i = 0; i < 20000; ++i) {
        std::wstring name = L"C:\\data\\" + std::to_wstring(i) + L"-";
        name.resize(100, L'n');
        many += name + L'\0';
        many_text.push_back(from_wide(name));
    }
    const struct {
        const char* name;
        std::vector<unsigned char> block;
        std::optional<std::vector<std::string>> paths; // none: no files
    } cases[] = {
        {"a well-formed list", drop_block(header, true, wide_bytes(two + L'\0')), two_text},
        {"an empty list", drop_block(header, true, wide_bytes(std::wstring(2, L'\0'))),
         std::nullopt},
        {"names at an odd offset",
         [&] {
             std::vector<unsigned char> names = wide_bytes(two + L'\0');
             names.insert(names.begin(), 'x');
             return drop_block(header + 1, true, names);
         }(),
         two_text},
        {"offset far past the end", drop_block(0x7FFFFFF0, true, wide_bytes(two + L'\0')),
         std::nullopt},
        {"offset just past the end",
         drop_block(header + static_cast<DWORD>(wide_bytes(two + L'\0').size()), true,
                    wide_bytes(two + L'\0')),
         std::nullopt},
        {"offset inside the header", drop_block(8, true, wide_bytes(two + L'\0')), std::nullopt},
        {"offset zero", drop_block(0, true, wide_bytes(two + L'\0')), std::nullopt},
        {"a block shorter than its header",
         [&] {
             std::vector<unsigned char> block = drop_block(header, true, {});
             block.resize(12);
             return block;
         }(),
         std::nullopt},
        {"no terminator", drop_block(header, true, wide_bytes(L"C:\\data\\a.txt")), std::nullopt},
        {"a single NUL at the very end", drop_block(header, true, wide_bytes(two)), std::nullopt},
        {"half a NUL at the very end",
         [&] {
             std::vector<unsigned char> names = wide_bytes(two);
             names.push_back(0);
             return drop_block(header, true, names);
         }(),
         std::nullopt},
        {"narrow names",
         drop_block(header, false, narrow_bytes("C:\\data\\a.txt\0C:\\data\\b\0\0"s)), two_text},
        {"narrow names without their end",
         drop_block(header, false, narrow_bytes("C:\\data\\a.txt\0C:\\data\\b\0"s)), std::nullopt},
        {"a huge list", drop_block(header, true, wide_bytes(many + L'\0')), many_text},
        {"a huge block of names without their end", drop_block(header, true, wide_bytes(many)),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(put_block(c.block), 0);
        const std::optional<ClipboardFiles> files = clipboard_files();
        if (!c.paths) {
            EXPECT_EQ(files, std::nullopt) << "read as " << files->paths.size()
                                           << " files, the first: " << files->paths.front();
            continue;
        }
        ASSERT_TRUE(files.has_value());
        EXPECT_EQ(files->paths, *c.paths);
        EXPECT_FALSE(files->is_move);
    }
}

TEST(ClipboardFiles, EmptyingAfterACutLeavesNoFiles) {
    ASSERT_EQ(run_helper(files_args(L"2", {L"C:\\data\\a.txt"})), 0);
    ASSERT_TRUE(clipboard_files().has_value());
    EXPECT_TRUE(empty_clipboard());
    EXPECT_EQ(clipboard_files(), std::nullopt);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP));
}

TEST(ClipboardFiles, ClipboardHeldOpenElsewhereAnswersNone) {
    ASSERT_EQ(run_helper(files_args(L"5", {L"C:\\data\\a.txt"})), 0);
    const std::wstring suffix = std::to_wstring(GetCurrentProcessId());
    const std::wstring ready_name = L"kestrin-clipboard-ready-" + suffix;
    const std::wstring release_name = L"kestrin-clipboard-release-" + suffix;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str());
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, release_name.c_str());
    ASSERT_NE(ready, nullptr);
    ASSERT_NE(release, nullptr);
    HANDLE holder = start_helper({L"hold", ready_name, release_name});
    ASSERT_NE(holder, nullptr);
    if (WaitForSingleObject(ready, HELPER_BOUND_MS) != WAIT_OBJECT_0) {
        TerminateProcess(holder, 99);
        CloseHandle(holder);
        FAIL() << "the clipboard helper never opened the clipboard";
    }

    // Every attempt meets the other program's open clipboard.
    const std::optional<ClipboardFiles> while_held = clipboard_files();
    const bool emptied_while_held = empty_clipboard();

    SetEvent(release);
    const long code = finish_helper(holder, "hold");
    CloseHandle(ready);
    CloseHandle(release);

    EXPECT_EQ(while_held, std::nullopt);
    EXPECT_FALSE(emptied_while_held);
    EXPECT_EQ(code, 0);
    // Once released, the same clipboard reads again, unchanged.
    const std::optional<ClipboardFiles> after = clipboard_files();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->paths, std::vector<std::string>{"C:\\data\\a.txt"});
}

} // namespace
} // namespace kestrin::win32
