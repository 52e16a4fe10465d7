#pragma once
// The monotonic clock of the core's waiting threads (the flusher that gathers launches): they
// read the time and sleep through it, so that tests can move the time themselves.
#include <chrono>

namespace kestrin {

class WaitClock {
public:
    WaitClock() = default;
    WaitClock(const WaitClock&) = delete;
    WaitClock& operator=(const WaitClock&) = delete;
    virtual ~WaitClock() = default;

    // The monotonic time now. Any thread.
    [[nodiscard]] virtual std::chrono::steady_clock::time_point now() = 0;
    // Returns once `duration` has passed on this clock. Any thread.
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The steady clock and a plain sleep.
[[nodiscard]] WaitClock& steady_wait_clock();

} // namespace kestrin
