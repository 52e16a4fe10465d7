// The single-instance hand-off: the message form and its reader, the hand-off window's
// defensive reading, and real launches of a helper program that claims the instance.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/single_instance.hpp"
#include "host/ui_loop.hpp"
#include "host/unique_handle.hpp"
#include "host/wide_text.hpp"

namespace kestrin::win32 {
namespace {

constexpr DWORD kBoundMs = 60000; // bound on every wait: a fault fails instead of hanging

// A name no other test process uses at the same time.
std::wstring unique_name(const wchar_t* what) {
    static int counter = 0;
    return std::wstring(L"kc.test.") + what + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
           std::to_wstring(++counter);
}

// KC_TEST_TMP as a Windows path (Wine shows the build machine's folders on Z:).
std::wstring scratch_dir() {
    const char* value = std::getenv("KC_TEST_TMP");
    std::string path = (value != nullptr && *value != '\0') ? value : ".";
    if (path.front() == '/') {
        path = "Z:" + path;
    }
    for (char& c : path) {
        c = c == '/' ? '\\' : c;
    }
    std::wstring wide = to_wide(path);
    CreateDirectoryW(wide.c_str(), nullptr);
    return wide;
}

std::wstring helper_path() {
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring path(own);
    path.resize(path.find_last_of(L'\\') + 1);
    return path + L"host_instance_helper.exe";
}

// One argument as the command-line parser reads it back.
std::wstring quote(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out += arg[i];
    }
    return out + L"\"";
}

std::string read_file(const std::wstring& path) {
    std::ifstream in(to_utf8(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The hand-overs a log holds after the given prefix ("first " or "received "), in order.
std::vector<LaunchHandOver> log_entries(const std::wstring& log, const std::string& prefix) {
    std::vector<LaunchHandOver> out;
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) {
            std::optional<LaunchHandOver> entry = decode_hand_over(line.substr(prefix.size()));
            EXPECT_TRUE(entry.has_value()) << line;
            if (entry) {
                out.push_back(std::move(*entry));
            }
        }
    }
    return out;
}

// A launch's own settings: the first launch's UI thread busy until released, and a later
// launch's bound on its wait for the answer.
struct LaunchMode {
    bool busy = false;
    std::wstring answer_ms;
};

// Launches of the helper that share one instance name, log and set of events.
class HelperLaunches {
public:
    HelperLaunches()
        : name_(unique_name(L"instance")), log_(scratch_dir() + L"\\" + name_ + L".log"),
          ready_(CreateEventW(nullptr, TRUE, FALSE, (name_ + L".ready").c_str())),
          received_(CreateEventW(nullptr, FALSE, FALSE, (name_ + L".received").c_str())),
          pending_(CreateEventW(nullptr, TRUE, FALSE, (name_ + L".pending").c_str())),
          go_(CreateEventW(nullptr, TRUE, FALSE, (name_ + L".go").c_str())),
          refused_(CreateEventW(nullptr, TRUE, FALSE, (name_ + L".refused").c_str())) {
        DeleteFileW(log_.c_str());
    }
    ~HelperLaunches() {
        for (const UniqueHandle& process : processes_) {
            if (WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
                TerminateProcess(process.get(), 99); // only after a failed test
            }
        }
        DeleteFileW(log_.c_str());
    }

    // Starts the helper with these arguments in this folder; its process handle.
    HANDLE start(const std::vector<std::wstring>& args, const std::wstring& cwd,
                 const LaunchMode& mode = {}) {
        SetEnvironmentVariableW(L"KC_INSTANCE_NAME", name_.c_str());
        SetEnvironmentVariableW(L"KC_INSTANCE_LOG", log_.c_str());
        SetEnvironmentVariableW(L"KC_INSTANCE_EVENTS", name_.c_str());
        SetEnvironmentVariableW(L"KC_INSTANCE_BUSY", mode.busy ? L"1" : nullptr);
        SetEnvironmentVariableW(L"KC_INSTANCE_ANSWER_MS",
                                mode.answer_ms.empty() ? nullptr : mode.answer_ms.c_str());
        const std::wstring program = helper_path();
        std::wstring line = L"\"" + program + L"\"";
        for (const std::wstring& arg : args) {
            line += L" " + quote(arg);
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            cwd.c_str(), &startup, &info)) {
            ADD_FAILURE() << "the helper did not start (os error " << GetLastError() << ")";
            return nullptr;
        }
        CloseHandle(info.hThread);
        processes_.emplace_back(info.hProcess);
        return info.hProcess;
    }

    // The exit code once the process ended, or -1 when it did not end within the bound.
    static long exit_code(HANDLE process) {
        if (process == nullptr || WaitForSingleObject(process, kBoundMs) != WAIT_OBJECT_0) {
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        return static_cast<long>(code);
    }

    [[nodiscard]] bool wait_ready() const {
        return WaitForSingleObject(ready_.get(), kBoundMs) == WAIT_OBJECT_0;
    }
    [[nodiscard]] bool wait_received() const {
        return WaitForSingleObject(received_.get(), kBoundMs) == WAIT_OBJECT_0;
    }
    // A hand-over waits for the busy first launch's UI thread.
    [[nodiscard]] bool wait_pending() const {
        return WaitForSingleObject(pending_.get(), kBoundMs) == WAIT_OBJECT_0;
    }
    // The quitting first launch refused a hand-over of this later launch (false at once when
    // that launch ends first).
    [[nodiscard]] bool wait_refused(HANDLE later) const {
        const HANDLE either[] = {refused_.get(), later};
        return WaitForMultipleObjects(2, either, FALSE, kBoundMs) == WAIT_OBJECT_0;
    }
    // Lets the busy first launch go on to handle its messages, or the quitting one end.
    void release() const { SetEvent(go_.get()); }
    void reset_ready() const { ResetEvent(ready_.get()); }
    [[nodiscard]] const std::wstring& log() const { return log_; }

private:
    std::wstring name_;
    std::wstring log_;
    UniqueHandle ready_;
    UniqueHandle received_;
    UniqueHandle pending_;
    UniqueHandle go_;
    UniqueHandle refused_;
    std::vector<UniqueHandle> processes_;
};

TEST(SingleInstanceLaunches, ALaterLaunchHandsItsExactArgumentsAndFolderToTheRunningOne) {
    HelperLaunches launches;
    const std::wstring scratch = scratch_dir();
    HANDLE first = launches.start({L"--tray"}, scratch);
    ASSERT_TRUE(launches.wait_ready());

    const std::wstring folder = scratch + L"\\dossier \u00e9t\u00e9 \u65e5\u672c";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::vector<std::wstring> args{
        L"--copyto",
        L"C:\\dir with spaces\\\u00e9t\u00e9.txt",
        L"\u65e5\u672c\u8a9e \U0001F600",
        L"",
        L"quote\"inside",
        L"ends in a backslash\\",
        L"--paste",
        L"D:\"",
    };
    HANDLE second = launches.start(args, folder);
    EXPECT_EQ(HelperLaunches::exit_code(second), 10) << "a later launch ends after handing over";
    ASSERT_TRUE(launches.wait_received());

    const std::vector<LaunchHandOver> received = log_entries(launches.log(), "received ");
    ASSERT_EQ(received.size(), 1u);
    std::vector<std::string> expected{to_utf8(helper_path())};
    for (const std::wstring& arg : args) {
        expected.push_back(to_utf8(arg));
    }
    EXPECT_EQ(received[0].args, expected);
    EXPECT_EQ(received[0].cwd, to_utf8(folder));

    const std::vector<LaunchHandOver> own = log_entries(launches.log(), "first ");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].args, (std::vector<std::string>{to_utf8(helper_path()), "--tray"}));
    EXPECT_EQ(own[0].cwd, to_utf8(scratch));

    // Ends the first; the launch after it becomes the first itself.
    EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--stop"}, scratch)), 10);
    EXPECT_EQ(HelperLaunches::exit_code(first), 0);
    launches.reset_ready();
    HANDLE next = launches.start({}, scratch);
    ASSERT_TRUE(launches.wait_ready());
    EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--stop"}, scratch)), 10);
    EXPECT_EQ(HelperLaunches::exit_code(next), 0);
    RemoveDirectoryW(folder.c_str());
}

TEST(SingleInstanceLaunches, TwoLaunchesAtOnceLeaveOneInstanceThatReceivesTheOther) {
    HelperLaunches launches;
    const std::wstring scratch = scratch_dir();
    // No waiting in between: the second may find the mutex before the first has its window.
    HANDLE a = launches.start({L"a"}, scratch);
    HANDLE b = launches.start({L"b"}, scratch);
    ASSERT_TRUE(launches.wait_ready());
    ASSERT_TRUE(launches.wait_received());
    const std::vector<LaunchHandOver> own = log_entries(launches.log(), "first ");
    const std::vector<LaunchHandOver> received = log_entries(launches.log(), "received ");
    ASSERT_EQ(own.size(), 1u);
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(own[0].args.size(), 2u);
    ASSERT_EQ(received[0].args.size(), 2u);
    EXPECT_NE(own[0].args[1], received[0].args[1]);

    EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--stop"}, scratch)), 10);
    const long code_a = HelperLaunches::exit_code(a);
    const long code_b = HelperLaunches::exit_code(b);
    EXPECT_EQ(own[0].args[1] == "a" ? code_a : code_b, 0);
    EXPECT_EQ(own[0].args[1] == "a" ? code_b : code_a, 10);
}

TEST(SingleInstanceLaunches, ALaterLaunchWaitsForABusyInstanceUntilItTakesTheArguments) {
    HelperLaunches launches;
    const std::wstring scratch = scratch_dir();
    HANDLE first = launches.start({}, scratch, {.busy = true, .answer_ms = {}});
    ASSERT_TRUE(launches.wait_ready()) << "the first launch never became ready";
    HANDLE second = launches.start({L"--copyto", L"C:\\picked.txt"}, scratch);
    ASSERT_TRUE(launches.wait_pending()) << "the hand-over never reached the busy instance";
    // The running instance stays busy for longer than any "not responding" grace period: the
    // later launch must still be waiting when it is released.
    EXPECT_EQ(WaitForSingleObject(second, 7000), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the later launch gave up on a busy instance";
    launches.release();
    EXPECT_EQ(HelperLaunches::exit_code(second), 10);
    ASSERT_TRUE(launches.wait_received()) << "the busy instance never handled the hand-over";
    const std::vector<LaunchHandOver> received = log_entries(launches.log(), "received ");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args,
              (std::vector<std::string>{to_utf8(helper_path()), "--copyto", "C:\\picked.txt"}));

    EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--stop"}, scratch)), 10);
    EXPECT_EQ(HelperLaunches::exit_code(first), 0);
}

// An instance that has begun to quit still takes messages until it ends, but what it took would
// die with it: it refuses the hand-over, and the later launch waits for it to end and becomes the
// first instance with its own arguments.
TEST(SingleInstanceLaunches, ALaunchRefusedByAQuittingInstanceBecomesTheFirstOnceItEnds) {
    HelperLaunches launches;
    const std::wstring scratch = scratch_dir();
    HANDLE first = launches.start({L"--tray"}, scratch);
    ASSERT_TRUE(launches.wait_ready()) << "the first launch never became ready";
    EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--quit"}, scratch)), 10);
    ASSERT_TRUE(launches.wait_received()) << "the first launch never began quitting";
    launches.reset_ready();

    HANDLE second = launches.start({L"--copyto", L"C:\\late.txt"}, scratch);
    ASSERT_TRUE(launches.wait_refused(second)) << "the quitting instance took the hand-over";
    EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the first launch ended before it was let go";
    EXPECT_EQ(WaitForSingleObject(second, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the refused launch did not wait for the quitting instance to end";
    launches.release();
    EXPECT_EQ(HelperLaunches::exit_code(first), 0);
    ASSERT_TRUE(launches.wait_ready()) << "the refused launch never became the first instance";

    const std::vector<LaunchHandOver> own = log_entries(launches.log(), "first ");
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[1].args,
              (std::vector<std::string>{to_utf8(helper_path()), "--copyto", "C:\\late.txt"}));
    const std::vector<LaunchHandOver> received = log_entries(launches.log(), "received ");
    ASSERT_EQ(received.size(), 1u) << "only the quit was handed over";

    EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--stop"}, scratch)), 10);
    EXPECT_EQ(HelperLaunches::exit_code(second), 0);
}

// A hand-over that the running instance never takes ends the later launch with an error, never
// quietly: when that instance dies while the hand-over waits, when the bound passes, and when a
// quitting instance does not end within it.
TEST(SingleInstanceLaunches, AnUntakenHandOverEndsTheLaterLaunchWithAnError) {
    const struct {
        const char* what;
        bool kill_receiver;
        bool quitting;
        std::wstring answer_ms;
        const char* reason;
    } cases[] = {
        {"the running instance dies", true, false, L"",
         "did not take this launch's arguments (os error"},
        {"the bound passes", false, false, L"1000",
         "did not take this launch's arguments within 1 s"},
        {"a quitting instance outlives the bound", false, true, L"1000",
         "was quitting and did not end within 1 s"},
    };
    for (const auto& c : cases) {
        HelperLaunches launches;
        const std::wstring scratch = scratch_dir();
        HANDLE first = launches.start({}, scratch, {.busy = !c.quitting, .answer_ms = {}});
        ASSERT_TRUE(launches.wait_ready()) << c.what;
        if (c.quitting) {
            EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--quit"}, scratch)), 10);
            ASSERT_TRUE(launches.wait_received()) << c.what;
        }
        HANDLE second = launches.start({L"--copyto", L"C:\\lost.txt"}, scratch,
                                       {.busy = false, .answer_ms = c.answer_ms});
        ASSERT_TRUE(c.quitting ? launches.wait_refused(second) : launches.wait_pending()) << c.what;
        if (c.kill_receiver) {
            TerminateProcess(first, 3);
        }
        EXPECT_EQ(HelperLaunches::exit_code(second), 40) << c.what;
        const std::string log = read_file(launches.log());
        EXPECT_NE(log.find(std::string("not taken the running instance ") + c.reason),
                  std::string::npos)
            << c.what << ": " << log;
        if (c.quitting) {
            launches.release();
            EXPECT_EQ(HelperLaunches::exit_code(first), 0) << c.what;
        } else if (!c.kill_receiver) {
            launches.release();
            EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--stop"}, scratch)), 10);
            EXPECT_EQ(HelperLaunches::exit_code(first), 0) << c.what;
        }
    }
}

TEST(SingleInstance, AnInstanceThatKeepsItsMutexFromThisLaunchCountsAsRunning) {
    const struct {
        bool got_handle;
        DWORD error;
        MutexClaim expected;
    } cases[] = {
        {true, ERROR_SUCCESS, MutexClaim::created},
        {true, ERROR_ALREADY_EXISTS, MutexClaim::exists},
        // An elevated instance's mutex cannot be opened by a normal launch.
        {false, ERROR_ACCESS_DENIED, MutexClaim::exists},
        {false, ERROR_INVALID_HANDLE, MutexClaim::failed},
        {false, ERROR_NOT_ENOUGH_MEMORY, MutexClaim::failed},
        {false, ERROR_SUCCESS, MutexClaim::failed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mutex_claim(c.got_handle, c.error), c.expected) << c.got_handle << " " << c.error;
    }
}

// In one process: the second claim finds the first's window and hands over through it.
TEST(SingleInstance, ASecondClaimHandsOverToTheFirstAndBadMessagesAreIgnored) {
    UiLoop loop;
    ASSERT_TRUE(loop.create(GetModuleHandleW(nullptr)));
    const std::wstring name = unique_name(L"claim");
    std::vector<LaunchHandOver> received;
    SingleInstance first;
    const LaunchHandOver own{{"C:\\kestrin.exe"}, "C:\\"};
    ASSERT_EQ(first.claim(GetModuleHandleW(nullptr), name, own,
                          [&](LaunchHandOver h) { received.push_back(std::move(h)); }),
              SingleInstance::Role::first);
    HWND window = FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), nullptr);
    ASSERT_NE(window, nullptr);

    auto send = [&](ULONG_PTR magic, const std::string& data, DWORD size) {
        COPYDATASTRUCT cds{};
        cds.dwData = magic;
        cds.cbData = size;
        cds.lpData = const_cast<char*>(data.data());
        return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    };
    const LaunchHandOver later{{"C:\\kestrin.exe", "--copyto", "C:\\a b"}, "D:\\work"};
    const std::string good = encode_hand_over(later);
    EXPECT_EQ(send(kHandOverMagic + 1, good, static_cast<DWORD>(good.size())), FALSE);
    const std::string huge(kMaxHandOverBytes + 1, ' ');
    EXPECT_EQ(send(kHandOverMagic, huge, static_cast<DWORD>(huge.size())), FALSE);
    EXPECT_EQ(send(kHandOverMagic, "{\"args\":[1],\"cwd\":\"\"}", 21), FALSE);
    // Only the bytes the message counts: a cut-off message is refused.
    EXPECT_EQ(send(kHandOverMagic, good, static_cast<DWORD>(good.size() - 1)), FALSE);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(send(kHandOverMagic, good, static_cast<DWORD>(good.size())), TRUE);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args, later.args);
    EXPECT_EQ(received[0].cwd, later.cwd);

    SingleInstance second;
    EXPECT_EQ(
        second.claim(GetModuleHandleW(nullptr), name, later,
                     [](LaunchHandOver) { ADD_FAILURE() << "a later launch gets no hand-overs"; }),
        SingleInstance::Role::handed_over);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].args, later.args);

    // A hand-over too long to be read is refused, and the later launch learns it.
    SingleInstance third;
    const LaunchHandOver oversized{{"C:\\kestrin.exe", std::string(kMaxHandOverBytes, 'x')}, ""};
    EXPECT_EQ(third.claim(GetModuleHandleW(nullptr), name, oversized, [](LaunchHandOver) {}),
              SingleInstance::Role::not_taken);
    EXPECT_EQ(third.failure(), "the running instance refused this launch's arguments");
    EXPECT_EQ(received.size(), 2u);
}

TEST(SingleInstance, CurrentLaunchIsThisProcessesCommandLineAndFolder) {
    const LaunchHandOver launch = current_launch();
    ASSERT_FALSE(launch.args.empty());
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(launch.args.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(launch.args[i], to_utf8(argv[i]));
    }
    LocalFree(argv);
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    EXPECT_EQ(launch.cwd, to_utf8(cwd));
}

TEST(HandOverForm, RoundTripsEveryNameIncludingUnpairedSurrogates) {
    const LaunchHandOver cases[] = {
        {{"C:\\p.exe"}, ""},
        {{"C:\\p.exe", "", "  ", "\"quoted\"", "back\\slash", "tab\there", "new\nline"}, "C:\\"},
        {{"C:\\\xc3\xa9t\xc3\xa9\\p.exe", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80"},
         "D:\\\xc3\xa9"},
        // Windows names may hold unpaired surrogates, kept as WTF-8.
        {{"C:\\p.exe", to_utf8(L"lone \xD800 high"), to_utf8(L"lone \xDC00 low")},
         to_utf8(L"C:\\\xDBFF")},
    };
    for (const LaunchHandOver& hand_over : cases) {
        const std::string text = encode_hand_over(hand_over);
        const std::optional<LaunchHandOver> back = decode_hand_over(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(back->args, hand_over.args) << text;
        EXPECT_EQ(back->cwd, hand_over.cwd) << text;
    }
    EXPECT_EQ(encode_hand_over({{"a", "b"}, "c"}), "{\"args\":[\"a\",\"b\"],\"cwd\":\"c\"}");
}

TEST(HandOverForm, RefusesEverythingElse) {
    const std::string pad(kMaxHandOverBytes, ' ');
    const std::string fits = "{\"args\":[\"a\"],\"cwd\":\"\"}";
    const struct {
        const char* why;
        std::string text;
    } refused[] = {
        {"empty", ""},
        {"not JSON", "args=a"},
        {"an array", "[\"a\"]"},
        {"a string", "\"a\""},
        {"null", "null"},
        {"no args", "{\"cwd\":\"C:\\\\\"}"},
        {"no cwd", "{\"args\":[\"a\"]}"},
        {"args not a list", "{\"args\":\"a\",\"cwd\":\"\"}"},
        {"args empty", "{\"args\":[],\"cwd\":\"\"}"},
        {"an argument is a number", "{\"args\":[\"a\",1],\"cwd\":\"\"}"},
        {"an argument is null", "{\"args\":[\"a\",null],\"cwd\":\"\"}"},
        {"an argument is a list", "{\"args\":[\"a\",[\"b\"]],\"cwd\":\"\"}"},
        {"cwd not a string", "{\"args\":[\"a\"],\"cwd\":null}"},
        {"an extra member", "{\"args\":[\"a\"],\"cwd\":\"\",\"x\":1}"},
        {"args twice", "{\"args\":[\"a\"],\"args\":[\"b\"],\"cwd\":\"\"}"},
        {"cwd twice", "{\"args\":[\"a\"],\"cwd\":\"\",\"cwd\":\"\"}"},
        {"invalid UTF-8", "{\"args\":[\"a\xff\"],\"cwd\":\"\"}"},
        {"overlong UTF-8", "{\"args\":[\"\xc0\xaf\"],\"cwd\":\"\"}"},
        {"invalid UTF-8 in cwd", "{\"args\":[\"a\"],\"cwd\":\"\xfe\"}"},
        {"a surrogate pair split in two", "{\"args\":[\"\xed\xa0\x80\xed\xb0\x80\"],\"cwd\":\"\"}"},
        {"a NUL character", "{\"args\":[\"a\\u0000b\"],\"cwd\":\"\"}"},
        {"trailing text", fits + "x"},
        {"two objects", fits + fits},
        {"one byte too long", fits + pad.substr(0, kMaxHandOverBytes + 1 - fits.size())},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(decode_hand_over(c.text).has_value()) << c.why;
    }
    // White space up to the bound is fine.
    EXPECT_TRUE(
        decode_hand_over(fits + pad.substr(0, kMaxHandOverBytes - fits.size())).has_value());
}

} // namespace
} // namespace kestrin::win32
