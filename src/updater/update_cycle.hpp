#pragma once
// The update thread: a first pass 20 s after it starts, then a pass whenever a request arrives
// and at the latest 3 hours after the previous pass ended. A pass checks the feed, downloads a
// newer release at once, waits until no transfer is unfinished, records the window state for
// the restarted program and hands the release to the installer, which ends the process.
//
// Everything a pass reaches outside the updater comes in through UpdateLinks, so the same
// code runs in the program (wired by the application) and on fakes in tests.
#include <chrono>
#include <cstddef>
#include <functional>

#include "engine/timing.hpp"
#include "sys/system.hpp"
#include "updater/update_status.hpp"
#include "updater/updater_component.hpp"

namespace kestrin {

// The update thread's two ways of waiting.
class UpdateWaits {
public:
    UpdateWaits() = default;
    UpdateWaits(const UpdateWaits&) = delete;
    UpdateWaits& operator=(const UpdateWaits&) = delete;
    virtual ~UpdateWaits() = default;

    // A plain sleep that no request shortens.
    virtual void sleep(std::chrono::milliseconds duration) = 0;
    // Waits on UPDATE_WAKE until a check is requested or `limit` has passed since the call (a
    // request already pending ends it at once), then clears the request either way.
    virtual void wait_for_request(std::chrono::milliseconds limit) = 0;
};

// The real waits: the thread sleeps, and waits on UPDATE_WAKE's condition variable.
[[nodiscard]] UpdateWaits& real_update_waits();

struct UpdateLinks {
    // Component operation 1: an updater built on demand, once per pass.
    UpdaterFactory build_updater;
    // Every status change is one call; the change is applied under the record's lock and the
    // copy published to the page.
    std::function<void(const std::function<void(UpdateStatus&)>&)> set_status;
    std::function<void(double)> set_progress;
    // Some job is queued, scanning, waiting for an answer or running.
    std::function<bool()> transfers_active;
    // The main window exists, is visible and is not minimised.
    std::function<bool()> main_window_shown;
    std::function<void(bool show)> write_relaunch_marker;
    std::function<void()> delete_relaunch_marker;
    // The monotonic and the wall clock.
    const System* clock = nullptr;
    UpdateWaits* waits = nullptr;
    Timing timing = DEFAULT_TIMING;
};

// One pass, on the update thread only. Records its start in LAST_UPDATE_CHECK, then walks the
// status "checking" → "uptodate" | "error" | "downloading" → "error" | "ready" → "installing"
// → (process end) | "error". A failed install deletes the relaunch marker before "error".
void run_update_cycle(const UpdateLinks& links);

// The thread's body for a bounded number of passes: the first delay, then `passes` passes
// with a wait for a request (at most the check interval, counted from the pass's end) after
// each but the last. Tests run it; the program runs update_check_loop.
void run_update_passes(const UpdateLinks& links, std::size_t passes);

// The thread's body: never returns (the thread ends with the process).
[[noreturn]] void update_check_loop(const UpdateLinks& links);

// Starts the update thread: plain and detached, owning its links. False when the thread
// could not be created.
[[nodiscard]] bool start_update_thread(UpdateLinks links);

} // namespace kestrin
