// A launch that starts as the program does: the single-instance claim and, in the launch that
// runs, the stored records from APPDATA, both through the program's own claim_instance. It
// speaks the protocol of tests/win/host/instance_helper.cpp (KC_INSTANCE_NAME, KC_INSTANCE_LOG,
// KC_INSTANCE_EVENTS; "first <json>" and "received <json>" in the log; the events ".ready",
// ".received", ".refused" and ".go"; exit codes 10 handed over, 20 failed, 40 not taken, 30
// set-up error), with its own work on history.json:
// - a launch that runs writes the history entry named by its first argument at once (its first
//   write, over the history it read when it started), then sets ".ready";
// - a hand-over "--quit" makes it begin quitting: it refuses later launches and, once the test
//   sets ".go", writes the entry "<name> quitting" (as a job cancelled by the quit would) and
//   ends with 0; a hand-over "--stop" ends it with 0.
#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/single_instance.hpp"
#include "host/ui_loop.hpp"
#include "program/instance_start.hpp"
#include "records/data_files.hpp"
#include "sys/win32/backend.hpp"
#include "win/host/helper_io.hpp"

namespace {

using namespace kestrin;
using namespace kestrin::win32;

// The history this launch holds, written as the program writes it after each finished job.
class HeldHistory {
public:
    explicit HeldHistory(History loaded) : history_(std::move(loaded)) {}

    void add_and_write(const std::string& title) {
        std::lock_guard lock(mu_);
        HistoryEntry entry;
        entry.time = real_system().unix_seconds();
        entry.op = "copy";
        entry.title = title;
        entry.dest = "D:\\";
        entry.result = "cancelled";
        push_history(history_, std::move(entry));
        write_history(real_file_system(), real_system(), history_);
    }

private:
    std::mutex mu_;
    History history_;
};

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
    const LaunchHandOver launch = current_launch();
    SingleInstance single_instance;
    bool quitting = false;
    std::unique_ptr<HeldHistory> history; // set before the loop runs any hand-over
    std::thread quit_timer;
    single_instance.refuse_hand_overs_when([&] {
        if (quitting) {
            signal(events + L".refused");
        }
        return quitting;
    });
    InstanceStart start = claim_instance(
        single_instance, GetModuleHandleW(nullptr), name, launch,
        [&](LaunchHandOver received) {
            append_line(log, "received " + encode_hand_over(received));
            signal(events + L".received");
            const std::string what = received.args.size() >= 2 ? received.args[1] : "";
            if (what == "--stop") {
                loop.quit(0);
            }
            if (what == "--quit" && !quitting) {
                quitting = true;
                const std::string title = launch.args.size() >= 2 ? launch.args[1] : "";
                quit_timer = std::thread([&loop, &history, events, title] {
                    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (events + L".go").c_str());
                    if (go != nullptr) {
                        WaitForSingleObject(go, 120000);
                        CloseHandle(go);
                    }
                    history->add_and_write(title + " quitting");
                    loop.quit(0);
                });
            }
        },
        real_file_system(), real_system());
    switch (start.role) {
    case SingleInstance::Role::handed_over:
        return 10;
    case SingleInstance::Role::not_taken:
        append_line(log, "not taken " + single_instance.failure());
        return 40;
    case SingleInstance::Role::failed:
        return 20;
    case SingleInstance::Role::first:
        break;
    }
    history = std::make_unique<HeldHistory>(std::move(start.records.history.history));
    if (launch.args.size() >= 2) {
        history->add_and_write(launch.args[1]);
    }
    if (!append_line(log, "first " + encode_hand_over(launch))) {
        return 30;
    }
    signal(events + L".ready");
    const int code = loop.run();
    if (quit_timer.joinable()) {
        quit_timer.join();
    }
    return code;
}
