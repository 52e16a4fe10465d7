// Reveal in Explorer and the after-all-transfers action, through a stand-in for starting
// programs and suspending: the real shutdown would end every process of the session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shellx/reveal_power.hpp"
#include "sys/win32/wide.hpp"
#include "test_folders.hpp"

namespace kestrin::win32 {
namespace {

using testing::fresh_folder;

// Records each action as text instead of performing it. For a start, the text holds the
// application, the command line and the creation flags, joined by " | ", so a test compares the
// exact process that would be launched.
class RecordingActions final : public ShellActions {
public:
    std::vector<std::wstring> log;
    void start_process(const ProcessCommand& command) override {
        log.push_back(L"start " + command.application + L" | " + command.command_line + L" | " +
                      std::to_wstring(command.creation_flags));
    }
    void suspend() override { log.push_back(L"suspend"); }
};

// Builds the full path of a program in the Windows folder. A backslash is added only when the
// folder returned by the system does not already end in one.
std::wstring windows_folder_program(const wchar_t* name) {
    wchar_t buffer[MAX_PATH] = {};
    const UINT length = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
    std::wstring path(buffer, length);
    if (path.back() != L'\\') {
        path += L'\\';
    }
    return path + name;
}

// Same as windows_folder_program, but for the system folder, where the test expects shutdown.exe.
std::wstring system_folder_program(const wchar_t* name) {
    wchar_t buffer[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    std::wstring path(buffer, length);
    if (path.back() != L'\\') {
        path += L'\\';
    }
    return path + name;
}

// The cases show when quotes are added: for the empty argument, for a blank or a quote, or when
// always is set. An embedded quote is escaped with a backslash. Backslashes are doubled only
// before a quote or before the closing quote, so a trailing backslash, as in C: plus backslash
// with always set, cannot escape the closing quote.
TEST(QuoteArgument, FollowsTheOrdinaryCommandLineRules) {
    const struct {
        std::wstring argument;
        bool always;
        std::wstring quoted;
    } cases[] = {
        {L"/s", false, L"/s"},
        {L"60", false, L"60"},
        {L"", false, L"\"\""},
        {L"C:\\Program Files\\x", false, L"\"C:\\Program Files\\x\""},
        {L"C:\\plain", true, L"\"C:\\plain\""},
        {L"a \"b\" c", false, L"\"a \\\"b\\\" c\""},
        {L"C:\\dir with blank\\", false, L"\"C:\\dir with blank\\\\\""},
        {L"C:\\", true, L"\"C:\\\\\""},
        {L"x\\\"y", false, L"\"x\\\\\\\"y\""},
        {L"a\\\\b c", false, L"\"a\\\\b c\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote_argument(c.argument, c.always), c.quoted) << from_wide(c.argument);
    }
}

// Each test gets a real folder with a blank in its name, holding a file, because reveal refuses
// paths that do not exist. started is the expected log prefix: explorer by full path as the
// application, and quoted again as the first word of the command line.
class Reveal : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fresh_folder(L"shellx reveal");
        file = folder + L"\\a file.txt";
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        CloseHandle(handle);
    }
    void TearDown() override {
        DeleteFileW(file.c_str());
        RemoveDirectoryW(folder.c_str());
    }

    std::wstring folder;
    std::wstring file;
    const std::wstring explorer = windows_folder_program(L"explorer.exe");
    const std::wstring started = L"start " + explorer + L" | \"" + explorer + L"\" ";
};

// Explorer always receives the path quoted and without a trailing backslash, and the flags stay 0.
// A file always goes with /select, even when select is false, so it is shown rather than opened.
TEST_F(Reveal, StartsExplorerByFullPathWithTheQuotedPath) {
    const struct {
        const char* name;
        std::wstring path;
        bool select;
        std::wstring arguments;
    } cases[] = {
        {"folder with blanks", folder, false, L"\"" + folder + L"\""},
        {"folder with a trailing backslash", folder + L"\\", false, L"\"" + folder + L"\""},
        {"folder selected", folder, true, L"/select,\"" + folder + L"\""},
        {"file selected", file, true, L"/select,\"" + file + L"\""},
        {"file is shown selected, never opened", file, false, L"/select,\"" + file + L"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingActions actions;
        reveal_in_explorer(from_wide(c.path), c.select, actions);
        EXPECT_EQ(actions.log, std::vector<std::wstring>{started + c.arguments + L" | 0"});
    }
}

// A double quote could close the quoting and add arguments of its own. Such paths, missing paths
// and the empty path start nothing, and reveal_command yields no command, with or without select.
TEST_F(Reveal, RefusesPathsThatCouldAddArgumentsOrDoNotExist) {
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"double quote", from_wide(folder) + "\" /root,C:\\"},
        {"double quote inside a name", from_wide(folder) + "\\a\"b"},
        {"missing", from_wide(folder) + "\\missing"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool select : {false, true}) {
            RecordingActions actions;
            reveal_in_explorer(c.path, select, actions);
            EXPECT_EQ(actions.log, std::vector<std::wstring>{});
            EXPECT_EQ(reveal_command(c.path, select), std::nullopt);
        }
    }
}

// Only the exact strings "sleep" and "shutdown" act; other case, a trailing blank or another word
// does nothing. Shutdown runs the system's shutdown.exe without a window, with /t 60 and a message
// whose inner quotes are escaped with backslashes.
TEST(AfterAction, RunsOnlyTheNamedActions) {
    const std::wstring shutdown = system_folder_program(L"shutdown.exe");
    const std::wstring shutdown_start =
        L"start " + shutdown + L" | \"" + shutdown +
        L"\" /s /t 60 /c \"KESTRIN Copier finished all transfers. Run \\\"shutdown /a\\\" to "
        L"cancel.\" | " +
        std::to_wstring(CREATE_NO_WINDOW);
    const struct {
        std::string action;
        std::vector<std::wstring> log;
    } cases[] = {
        {"sleep", {L"suspend"}},
        {"shutdown", {shutdown_start}},
        {"none", {}},
        {"", {}},
        {"Sleep", {}},
        {"shutdown ", {}},
        {"restart", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("action \"" + c.action + "\"");
        RecordingActions actions;
        run_after_action(c.action, actions);
        EXPECT_EQ(actions.log, c.log);
    }
}

} // namespace
} // namespace kestrin::win32
