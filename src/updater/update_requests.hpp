#pragma once
// How the rest of the program asks the update thread for a check.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "sys/system.hpp"
#include "updater/process_wide.hpp"

namespace kestrin {

// The flag that wakes the update thread. A flag, not a count: any number of requests that
// arrive while a pass runs give exactly one further pass.
struct UpdateWake {
    std::mutex lock;
    std::condition_variable wake;
    bool check_requested = false;
    // The request that set `check_requested` (or a later one before the thread took it) was
    // forced. Cleared together with `check_requested` by the thread that takes the request.
    bool forced = false;
};

// When the most recent pass started (none before the first); written only by the pass, read
// only by request_update_check.
struct LastUpdateCheck {
    std::mutex lock;
    std::optional<MonoTime> started;
};

inline constexpr ProcessWide<UpdateWake> UPDATE_WAKE{};
inline constexpr ProcessWide<LastUpdateCheck> LAST_UPDATE_CHECK{};

// Whether a request that is not forced gets through: always with no pass started yet;
// otherwise only when at least `throttle` whole seconds have passed since that start (a clock
// reading earlier than the start counts as too early).
[[nodiscard]] bool request_passes_throttle(std::optional<MonoTime> last_start, MonoTime now,
                                           std::chrono::seconds throttle) noexcept;

// Asks for a pass soon. A request that is not forced is dropped while the last pass started
// fewer than 600 s ago. Never waits for a pass; LAST_UPDATE_CHECK is released before
// UPDATE_WAKE is taken, so the two locks are never held together.
void request_update_check(bool force);
// The same, with the monotonic clock's reading given (the clock the passes record their start
// with).
void request_update_check(bool force, MonoTime now);

} // namespace kestrin
