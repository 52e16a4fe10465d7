// The single-instance hand-off: the message form and its reader, the hand-off window's
// defensive reading, and real launches of a helper program that claims the instance.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "host/single_instance.hpp"
#include "host/ui_loop.hpp"
#include "host/unique_handle.hpp"
#include "host/wide_text.hpp"
#include "win/host/helper_launches.hpp"

namespace kestrin::win32 {
namespace {

using namespace instance_launches;

// Every logged launch has this helper's full path as argument 0, which is why expected argument
// lists begin with helper_path(kHelper).
constexpr std::wstring_view kHelper = L"host_instance_helper.exe";

// The arguments exercise command-line quoting: spaces, characters outside ASCII, an empty
// argument, an embedded quote and trailing backslashes. Each must arrive byte for byte as a
// separate argument.
TEST(SingleInstanceLaunches, ALaterLaunchHandsItsExactArgumentsAndFolderToTheRunningOne) {
    HelperLaunches launches(kHelper);
    const std::wstring scratch = scratch_dir();
    HANDLE first = launches.start({L"--tray"}, scratch);
    // Waiting for ready ensures the later launch meets an instance that already holds both the
    // mutex and its hand-off window.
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
    // The later launch runs in folder, not scratch, so a received cwd equal to folder shows that
    // the folder handed over is the later launch's own.
    HANDLE second = launches.start(args, folder);
    EXPECT_EQ(HelperLaunches::exit_code(second), 10) << "a later launch ends after handing over";
    // The log is read only after the received event, so the "received" line has already been
    // written.
    ASSERT_TRUE(launches.wait_received());

    const std::vector<LaunchHandOver> received = log_entries(launches.log(), "received ");
    ASSERT_EQ(received.size(), 1u);
    std::vector<std::string> expected{to_utf8(helper_path(kHelper))};
    for (const std::wstring& arg : args) {
        expected.push_back(to_utf8(arg));
    }
    EXPECT_EQ(received[0].args, expected);
    EXPECT_EQ(received[0].cwd, to_utf8(folder));

    const std::vector<LaunchHandOver> own = log_entries(launches.log(), "first ");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].args, (std::vector<std::string>{to_utf8(helper_path(kHelper)), "--tray"}));
    EXPECT_EQ(own[0].cwd, to_utf8(scratch));

    // Ends the first; the launch after it becomes the first itself.
    EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--stop"}, scratch)), 10);
    EXPECT_EQ(HelperLaunches::exit_code(first), 0);
    // Clears the earlier ready signal, so the next wait_ready waits for the new first launch
    // instead of returning at once.
    launches.reset_ready();
    HANDLE next = launches.start({}, scratch);
    ASSERT_TRUE(launches.wait_ready());
    EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--stop"}, scratch)), 10);
    EXPECT_EQ(HelperLaunches::exit_code(next), 0);
    RemoveDirectoryW(folder.c_str());
}

TEST(SingleInstanceLaunches, TwoLaunchesAtOnceLeaveOneInstanceThatReceivesTheOther) {
    HelperLaunches launches(kHelper);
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
    // The two logged launches must differ, or the same launch would have been both first and
    // received.
    EXPECT_NE(own[0].args[1], received[0].args[1]);

    EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--stop"}, scratch)), 10);
    const long code_a = HelperLaunches::exit_code(a);
    const long code_b = HelperLaunches::exit_code(b);
    // Whichever launch logged itself as first exits 0 on "--stop"; the other handed over and
    // exited 10.
    EXPECT_EQ(own[0].args[1] == "a" ? code_a : code_b, 0);
    EXPECT_EQ(own[0].args[1] == "a" ? code_b : code_a, 10);
}

TEST(SingleInstanceLaunches, ALaterLaunchWaitsForABusyInstanceUntilItTakesTheArguments) {
    HelperLaunches launches(kHelper);
    const std::wstring scratch = scratch_dir();
    // The first launch's UI thread stops handling messages once it is ready, so a hand-over sent
    // to it stays unanswered until release.
    HANDLE first = launches.start({}, scratch, {.busy = true, .answer_ms = {}});
    ASSERT_TRUE(launches.wait_ready()) << "the first launch never became ready";
    HANDLE second = launches.start({L"--copyto", L"C:\\picked.txt"}, scratch);
    // Pending is signalled only after the hand-over's sent message has reached the busy thread's
    // queue.
    ASSERT_TRUE(launches.wait_pending()) << "the hand-over never reached the busy instance";
    // The running instance stays busy for longer than any "not responding" grace period: the
    // later launch must still be waiting when it is released.
    EXPECT_EQ(WaitForSingleObject(second, 7000), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the later launch gave up on a busy instance";
    launches.release();
    // Once the thread is released, the waiting hand-over is handled and the later launch exits as
    // handed over.
    EXPECT_EQ(HelperLaunches::exit_code(second), 10);
    ASSERT_TRUE(launches.wait_received()) << "the busy instance never handled the hand-over";
    const std::vector<LaunchHandOver> received = log_entries(launches.log(), "received ");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args, (std::vector<std::string>{to_utf8(helper_path(kHelper)), "--copyto",
                                                          "C:\\picked.txt"}));

    EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--stop"}, scratch)), 10);
    EXPECT_EQ(HelperLaunches::exit_code(first), 0);
}

// An instance that has begun to quit still takes messages until it ends, but what it took would
// die with it: it refuses the hand-over, and the later launch waits for it to end and becomes the
// first instance with its own arguments.
TEST(SingleInstanceLaunches, ALaunchRefusedByAQuittingInstanceBecomesTheFirstOnceItEnds) {
    HelperLaunches launches(kHelper);
    const std::wstring scratch = scratch_dir();
    HANDLE first = launches.start({L"--tray"}, scratch);
    ASSERT_TRUE(launches.wait_ready()) << "the first launch never became ready";
    // The quitting launch keeps its instance and its message loop until the test sets the go
    // event.
    EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--quit"}, scratch)), 10);
    ASSERT_TRUE(launches.wait_received()) << "the first launch never began quitting";
    // Clears the first launch's ready signal, so that wait_ready at the end can only mean the
    // refused launch became first.
    launches.reset_ready();

    HANDLE second = launches.start({L"--copyto", L"C:\\late.txt"}, scratch);
    ASSERT_TRUE(launches.wait_refused(second)) << "the quitting instance took the hand-over";
    // Zero-timeout waits only poll: both processes must still be running at this point.
    EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the first launch ended before it was let go";
    EXPECT_EQ(WaitForSingleObject(second, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the refused launch did not wait for the quitting instance to end";
    launches.release();
    EXPECT_EQ(HelperLaunches::exit_code(first), 0);
    // After the first launch ends, the refused launch claims the instance itself and signals
    // ready.
    ASSERT_TRUE(launches.wait_ready()) << "the refused launch never became the first instance";

    const std::vector<LaunchHandOver> own = log_entries(launches.log(), "first ");
    // own[0] is the original "--tray" launch and own[1] is the refused launch that took over.
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[1].args, (std::vector<std::string>{to_utf8(helper_path(kHelper)), "--copyto",
                                                     "C:\\late.txt"}));
    const std::vector<LaunchHandOver> received = log_entries(launches.log(), "received ");
    ASSERT_EQ(received.size(), 1u) << "only the quit was handed over";

    EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--stop"}, scratch)), 10);
    // The refused launch now holds the instance, so "--stop" ends it with 0.
    EXPECT_EQ(HelperLaunches::exit_code(second), 0);
}

// A hand-over that the running instance never takes ends the later launch with an error, never
// quietly: when that instance dies while the hand-over waits, when the bound passes, and when a
// quitting instance does not end within it.
TEST(SingleInstanceLaunches, AnUntakenHandOverEndsTheLaterLaunchWithAnError) {
    // answer_ms reaches the later launch as KC_INSTANCE_ANSWER_MS, and an empty value keeps the
    // default kHandOverAnswerMs. reason is the text expected after "not taken the running instance
    // " in the log.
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
        HelperLaunches launches(kHelper);
        const std::wstring scratch = scratch_dir();
        // The non-quitting cases keep the first launch busy, so the hand-over goes unanswered. The
        // quitting case must not be busy, because it has to receive "--quit".
        HANDLE first = launches.start({}, scratch, {.busy = !c.quitting, .answer_ms = {}});
        ASSERT_TRUE(launches.wait_ready()) << c.what;
        if (c.quitting) {
            EXPECT_EQ(HelperLaunches::exit_code(launches.start({L"--quit"}, scratch)), 10);
            ASSERT_TRUE(launches.wait_received()) << c.what;
        }
        HANDLE second = launches.start({L"--copyto", L"C:\\lost.txt"}, scratch,
                                       {.busy = false, .answer_ms = c.answer_ms});
        // A quitting instance signals refused; a busy one signals pending once the hand-over is
        // queued.
        ASSERT_TRUE(c.quitting ? launches.wait_refused(second) : launches.wait_pending()) << c.what;
        if (c.kill_receiver) {
            // The process is killed while the hand-over is still waiting on it.
            TerminateProcess(first, 3);
        }
        EXPECT_EQ(HelperLaunches::exit_code(second), 40) << c.what;
        const std::string log = read_file(launches.log());
        // Example: a bound of 1000 ms is expected to read as "within 1 s".
        EXPECT_NE(log.find(std::string("not taken the running instance ") + c.reason),
                  std::string::npos)
            << c.what << ": " << log;
        // Cleans up each case: a quitting first launch ends once released, and a busy one is
        // released and then stopped. A killed one needs nothing.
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
    // With a handle, ERROR_ALREADY_EXISTS means exists and anything else means created. Without a
    // handle, only access denied counts as exists. Every other error, and no error at all, fails.
    for (const auto& c : cases) {
        EXPECT_EQ(mutex_claim(c.got_handle, c.error), c.expected) << c.got_handle << " " << c.error;
    }
}

// In one process: the second claim finds the first's window and hands over through it.
TEST(SingleInstance, ASecondClaimHandsOverToTheFirstAndBadMessagesAreIgnored) {
    // SendMessageW to a window owned by the calling thread calls its window procedure directly, so
    // each send below is handled before it returns.
    UiLoop loop;
    ASSERT_TRUE(loop.create(GetModuleHandleW(nullptr)));
    const std::wstring name = unique_name(L"claim");
    std::vector<LaunchHandOver> received;
    SingleInstance first;
    const LaunchHandOver own{{"C:\\kestrin.exe"}, "C:\\"};
    ASSERT_EQ(first.claim(GetModuleHandleW(nullptr), name, own,
                          [&](LaunchHandOver h) { received.push_back(std::move(h)); }),
              SingleInstance::Role::first);
    // The hand-off window is message-only, and its class name is the instance name.
    HWND window = FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), nullptr);
    ASSERT_NE(window, nullptr);

    // The byte count is passed separately from the data, so a message can claim fewer bytes than
    // it carries. The result is TRUE only when the hand-over was taken.
    auto send = [&](ULONG_PTR magic, const std::string& data, DWORD size) {
        COPYDATASTRUCT cds{};
        cds.dwData = magic;
        cds.cbData = size;
        cds.lpData = const_cast<char*>(data.data());
        return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    };
    const LaunchHandOver later{{"C:\\kestrin.exe", "--copyto", "C:\\a b"}, "D:\\work"};
    const std::string good = encode_hand_over(later);
    // A wrong dwData tag is refused even when the bytes are valid.
    EXPECT_EQ(send(kHandOverMagic + 1, good, static_cast<DWORD>(good.size())), FALSE);
    const std::string huge(kMaxHandOverBytes + 1, ' ');
    // One byte over kMaxHandOverBytes is refused, whatever the bytes hold.
    EXPECT_EQ(send(kHandOverMagic, huge, static_cast<DWORD>(huge.size())), FALSE);
    // 21 is the length of that literal. It is well-formed JSON, but its argument is a number, not
    // a string.
    EXPECT_EQ(send(kHandOverMagic, "{\"args\":[1],\"cwd\":\"\"}", 21), FALSE);
    // Only the bytes the message counts: a cut-off message is refused.
    EXPECT_EQ(send(kHandOverMagic, good, static_cast<DWORD>(good.size() - 1)), FALSE);
    // None of the four bad messages reached the callback.
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(send(kHandOverMagic, good, static_cast<DWORD>(good.size())), TRUE);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args, later.args);
    EXPECT_EQ(received[0].cwd, later.cwd);

    // Same process and same name: the second claim finds the first's window and must not install a
    // receiver of its own.
    SingleInstance second;
    EXPECT_EQ(
        second.claim(GetModuleHandleW(nullptr), name, later,
                     [](LaunchHandOver) { ADD_FAILURE() << "a later launch gets no hand-overs"; }),
        SingleInstance::Role::handed_over);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].args, later.args);

    // A hand-over too long to be read is refused, and the later launch learns it.
    SingleInstance third;
    // One argument of kMaxHandOverBytes characters fills the limit by itself, so its encoded form,
    // with the path, quotes and keys added, is over the bound.
    const LaunchHandOver oversized{{"C:\\kestrin.exe", std::string(kMaxHandOverBytes, 'x')}, ""};
    EXPECT_EQ(third.claim(GetModuleHandleW(nullptr), name, oversized, [](LaunchHandOver) {}),
              SingleInstance::Role::not_taken);
    // The later launch learns of the refusal as not_taken, and the running instance's callback
    // stays untouched.
    EXPECT_EQ(third.failure(), "the running instance refused this launch's arguments");
    EXPECT_EQ(received.size(), 2u);
}

TEST(SingleInstance, CurrentLaunchIsThisProcessesCommandLineAndFolder) {
    const LaunchHandOver launch = current_launch();
    ASSERT_FALSE(launch.args.empty());
    int count = 0;
    // The expected arguments come from CommandLineToArgvW's parse of the same command line, and
    // their count must match too.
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
    // Pins the exact compact form: args before cwd and no white space.
    EXPECT_EQ(encode_hand_over({{"a", "b"}, "c"}), "{\"args\":[\"a\",\"b\"],\"cwd\":\"c\"}");
}

TEST(HandOverForm, RefusesEverythingElse) {
    // Spaces used to pad a valid message to the size bound.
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
    // Every case, including the well-formed JSON that breaks the form, must decode to nothing.
    for (const auto& c : refused) {
        EXPECT_FALSE(decode_hand_over(c.text).has_value()) << c.why;
    }
    // White space up to the bound is fine.
    EXPECT_TRUE(
        decode_hand_over(fits + pad.substr(0, kMaxHandOverBytes - fits.size())).has_value());
}

} // namespace
} // namespace kestrin::win32
