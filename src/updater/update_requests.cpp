/*
 * Decides whether a request for an update check gets through, and hands it to the update thread by
 * setting UPDATE_WAKE's flag and notifying its condition variable. Requests that are not forced
 * are first checked against the start of the last pass.
 */
#include "updater/update_requests.hpp"

#include "engine/timing.hpp"

namespace kestrin {

bool request_passes_throttle(std::optional<MonoTime> last_start, MonoTime now,
                             std::chrono::seconds throttle) noexcept {
    if (!last_start) {
        return true;
    }
    // A clock reading before the recorded start answers false instead of forming a negative
    // duration.
    if (now < *last_start) {
        return false;
    }
    // Whole seconds only: 599.9 s is still too early.
    return std::chrono::duration_cast<std::chrono::seconds>(now - *last_start) >= throttle;
}

void request_update_check(bool force) {
    request_update_check(force, std::chrono::steady_clock::now());
}

void request_update_check(bool force, MonoTime now) {
    if (!force) {
        std::lock_guard lock(LAST_UPDATE_CHECK->lock);
        if (!request_passes_throttle(LAST_UPDATE_CHECK->started, now,
                                     DEFAULT_TIMING.update_request_throttle)) {
            return;
        }
    }
    {
        std::lock_guard lock(UPDATE_WAKE->lock);
        UPDATE_WAKE->check_requested = true;
        // Once set, `forced` stays set until the thread clears it, even if later requests are not
        // forced.
        UPDATE_WAKE->forced = UPDATE_WAKE->forced || force;
    }
    // Notified after the lock is released; the waiter's predicate reads the flag under that lock.
    UPDATE_WAKE->wake.notify_all();
}

} // namespace kestrin
