/*
 * Runs the update thread's passes. Each pass records its start, builds a fresh updater, checks the
 * feed, downloads any offer while reporting progress at a limited rate, waits until no transfer is
 * active, writes the relaunch marker and installs. Everything outside the updater is reached
 * through UpdateLinks, and every wait goes through UpdateWaits, so fakes can replace clocks and
 * sleeping. RealUpdateWaits consumes the UPDATE_WAKE flag that request_update_check sets. The
 * start time in LAST_UPDATE_CHECK is what that function throttles against.
 */
#include "updater/update_cycle.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "updater/update_requests.hpp"

namespace kestrin {

namespace {

// Request waits share UPDATE_WAKE's lock with request_update_check, so a flag set during a pass is
// still true when the next wait begins, and that wait ends at once.
class RealUpdateWaits final : public UpdateWaits {
public:
    void sleep(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }

    void wait_for_request(std::chrono::milliseconds limit) override {
        std::unique_lock lock(UPDATE_WAKE->lock);
        // The predicate form waits again for the time that remains after a wake-up that finds
        // the flag still false.
        (void)UPDATE_WAKE->wake.wait_until(lock, std::chrono::steady_clock::now() + limit,
                                           [] { return UPDATE_WAKE->check_requested; });
        // Both flags are cleared whether the wait ended by a request or by the limit, so any
        // number of requests merge into the one pass that follows.
        UPDATE_WAKE->check_requested = false;
        UPDATE_WAKE->forced = false;
    }
};

// Ends the pass in "error", moving the user-facing text into the record.
void fail(const UpdateLinks& links, std::string text) {
    links.set_status([&text](UpdateStatus& s) {
        s.status = UPDATE_ERROR;
        s.error = std::move(text);
    });
}

} // namespace

UpdateWaits& real_update_waits() {
    // A function-local static is built once, on the first call, with thread-safe initialisation,
    // and lives until the process ends.
    static RealUpdateWaits waits;
    return waits;
}

void run_update_cycle(const UpdateLinks& links) {
    {
        // The start is recorded first, under its lock, so the request throttle counts from this
        // pass even when the pass fails.
        std::lock_guard lock(LAST_UPDATE_CHECK->lock);
        LAST_UPDATE_CHECK->started = links.clock->monotonic_now();
    }
    links.set_status([](UpdateStatus& s) {
        s.status = UPDATE_CHECKING;
        // The previous failure's text is dropped, while latest, notes and checked keep their
        // earlier values.
        s.error.reset();
    });

    // A new updater is built for every pass, and a build failure such as an invalid key is
    // reported like any other failure.
    Outcome<std::unique_ptr<UpdaterComponent>> built = links.build_updater();
    if (!built) {
        fail(links, std::move(built.error));
        return;
    }
    // The updater is owned by `built` until the function returns, so this reference stays valid
    // for the whole pass.
    UpdaterComponent& updater = **built.value;
    CheckAnswer answer = updater.check();
    if (answer.kind == CheckAnswer::Kind::error) {
        fail(links, std::move(answer.error));
        return;
    }
    if (answer.kind == CheckAnswer::Kind::up_to_date) {
        const std::uint64_t now = links.clock->unix_seconds();
        links.set_status([now](UpdateStatus& s) {
            s.status = UPDATE_UPTODATE;
            s.checked = now;
        });
        return;
    }
    const UpdateOffer& offer = *answer.offer;
    links.set_status([&offer](UpdateStatus& s) {
        s.status = UPDATE_DOWNLOADING;
        s.latest = offer.version;
        s.notes = offer.notes;
        s.progress = 0.0;
    });

    std::uint64_t downloaded = 0;
    MonoTime last_report = links.clock->monotonic_now();
    // A chunk is reported only when more than update_progress_interval has passed since the last
    // report. With a total of 1000 and 250 bytes downloaded, progress is 0.25. An unknown total
    // reports 0.0, and a total of 0 divides by 1.0.
    const auto on_chunk = [&](std::uint64_t length, std::optional<std::uint64_t> total) {
        downloaded += length;
        const MonoTime now = links.clock->monotonic_now();
        // A clock reading earlier than the last report counts as no time passed, so no report is
        // made.
        const auto since = now > last_report ? now - last_report : MonoTime::duration::zero();
        if (since <= links.timing.update_progress_interval) {
            return;
        }
        last_report = now;
        double progress = 0.0;
        if (total) {
            progress =
                static_cast<double>(downloaded) / (*total == 0 ? 1.0 : static_cast<double>(*total));
        }
        links.set_progress(progress);
    };
    Outcome<std::string> bytes = updater.download(offer, on_chunk, [] {});
    if (!bytes) {
        fail(links, std::move(bytes.error));
        return;
    }
    links.set_status([](UpdateStatus& s) {
        s.status = UPDATE_READY;
        s.progress = 1.0;
    });

    // A plain sleep that requests do not shorten, repeated until no job is queued, scanning,
    // waiting or running.
    while (links.transfers_active()) {
        links.waits->sleep(links.timing.update_busy_retry);
    }
    links.set_status([](UpdateStatus& s) { s.status = UPDATE_INSTALLING; });
    // The marker is written before the install because a successful install ends the process.
    links.write_relaunch_marker(links.main_window_shown());
    links.waits->sleep(links.timing.update_install_delay);

    // The install returns an error only when it fails; otherwise the process ends during the call.
    if (std::optional<std::string> error = updater.install(offer, *bytes.value)) {
        // The next start must not take the marker for a relaunch after an update.
        links.delete_relaunch_marker();
        fail(links, std::move(*error));
    }
}

// With `passes` of 0, only the first delay happens. No wait follows the last pass, so the function
// returns right after it.
void run_update_passes(const UpdateLinks& links, std::size_t passes) {
    links.waits->sleep(links.timing.update_first_check_delay);
    for (std::size_t i = 0; i < passes; ++i) {
        run_update_cycle(links);
        if (i + 1 < passes) {
            links.waits->wait_for_request(links.timing.update_check_interval);
        }
    }
}

void update_check_loop(const UpdateLinks& links) {
    links.waits->sleep(links.timing.update_first_check_delay);
    for (;;) {
        run_update_cycle(links);
        // The wait starts after each pass, so the check interval is counted from a pass's end.
        links.waits->wait_for_request(links.timing.update_check_interval);
    }
}

bool start_update_thread(UpdateLinks links) {
    try {
        // The lambda owns the moved links. std::thread throws std::system_error when no thread can
        // be started. The thread is detached, so it is never joined.
        std::thread([links = std::move(links)] { update_check_loop(links); }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace kestrin
