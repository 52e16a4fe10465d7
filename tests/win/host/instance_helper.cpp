// A program that claims the single instance the way the real program does. The first launch
// records its own launch and every hand-over it receives, one line each, in the file named by
// KC_INSTANCE_LOG ("first <json>" / "received <json>"), and signals the named events
// "<KC_INSTANCE_EVENTS>.ready" once it holds the instance and "<...>.received" after each
// hand-over. A hand-over whose second argument is "--stop" ends it with exit code 0. One whose
// second argument is "--quit" makes it begin quitting: from then on it refuses hand-overs,
// setting "<...>.refused" for each, and it ends with exit code 0 once the test sets "<...>.go".
// With KC_INSTANCE_BUSY=1 the first launch's UI thread is busy once it is ready: it handles no
// message until the test sets "<...>.go", and sets "<...>.pending" as soon as a hand-over
// waits for it. KC_INSTANCE_ANSWER_MS bounds a later launch's wait for the answer.
// Exit codes of a later launch: 10 handed over, 20 failed, 40 not taken (the reason in the
// log as "not taken <reason>" and on the standard error stream), 30 set-up error; 31: the
// busy first launch was never released.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "host/single_instance.hpp"
#include "host/ui_loop.hpp"
#include "win/host/helper_io.hpp"

namespace {

using namespace kestrin::win32;

// Keeps the UI thread from handling messages until the test releases it, telling the test when
// a sent message waits (waiting for that does not handle it). False when never released.
bool stay_busy(const std::wstring& events) {
    constexpr DWORD kBoundMs = 120000;
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (events + L".go").c_str());
    if (go == nullptr) {
        return false;
    }
    bool released = false;
    const DWORD woke = MsgWaitForMultipleObjects(1, &go, FALSE, kBoundMs, QS_SENDMESSAGE);
    if (woke == WAIT_OBJECT_0 + 1) {
        signal(events + L".pending");
        released = WaitForSingleObject(go, kBoundMs) == WAIT_OBJECT_0;
    } else {
        released = woke == WAIT_OBJECT_0;
    }
    CloseHandle(go);
    return released;
}

} // namespace

int main() {
    const std::optional<HelperSetup> setup = helper_setup();
    if (!setup) {
        return 30;
    }
    const std::wstring& name = setup->name;
    const std::wstring& log = setup->log;
    const std::wstring& events = setup->events;
    UiLoop loop;
    if (!loop.create(GetModuleHandleW(nullptr))) {
        return 30;
    }
    const std::wstring bound = helper_env(L"KC_INSTANCE_ANSWER_MS");
    const DWORD answer_bound_ms =
        bound.empty() ? kHandOverAnswerMs : static_cast<DWORD>(std::stoul(bound));
    const LaunchHandOver launch = current_launch();
    SingleInstance instance;
    bool quitting = false;
    std::thread quit_timer;
    instance.refuse_hand_overs_when([&] {
        if (quitting) {
            signal(events + L".refused");
        }
        return quitting;
    });
    const SingleInstance::Role role = instance.claim(
        GetModuleHandleW(nullptr), name, launch,
        [&](LaunchHandOver received) {
            append_line(log, "received " + encode_hand_over(received));
            signal(events + L".received");
            if (received.args.size() >= 2 && received.args[1] == "--stop") {
                loop.quit(0);
            }
            if (received.args.size() >= 2 && received.args[1] == "--quit" && !quitting) {
                // As the program quits: the loop goes on taking messages until the end.
                quitting = true;
                quit_timer = std::thread([&loop, events] {
                    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (events + L".go").c_str());
                    if (go != nullptr) {
                        WaitForSingleObject(go, 120000);
                        CloseHandle(go);
                    }
                    loop.quit(0);
                });
            }
        },
        answer_bound_ms);
    switch (role) {
    case SingleInstance::Role::handed_over:
        return 10;
    case SingleInstance::Role::not_taken:
        append_line(log, "not taken " + instance.failure());
        std::fputs((instance.failure() + "\n").c_str(), stderr);
        return 40;
    case SingleInstance::Role::failed:
        return 20;
    case SingleInstance::Role::first:
        break;
    }
    if (!append_line(log, "first " + encode_hand_over(launch))) {
        return 30;
    }
    signal(events + L".ready");
    if (helper_env(L"KC_INSTANCE_BUSY") == L"1" && !stay_busy(events)) {
        return 31;
    }
    const int code = loop.run();
    if (quit_timer.joinable()) {
        quit_timer.join();
    }
    return code;
}
