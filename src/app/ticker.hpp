#pragma once
// The status ticker: every tick it samples each job's speed and, while a job is unfinished or
// once after a change, sends the job list to the page as "jobs" and refreshes the tray tooltip.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core.hpp"
#include "records/job_records.hpp"

namespace kestrin {

// One snapshot per listed job, highest id first. Takes the jobs lock only to copy the list.
[[nodiscard]] std::vector<JobSnapshot> job_snapshots(Core& core);

// The tray tooltip: "KESTRIN Copier: {n} active, {size}/s" with active jobs, else
// "KESTRIN Copier".
[[nodiscard]] std::string tooltip_text(std::uint64_t active_jobs, std::uint64_t bytes_per_second);

// The sum of the snapshots' speeds as a whole number of bytes per second: truncated, 0 for a
// negative or undefined sum, the largest value for one beyond it.
[[nodiscard]] std::uint64_t total_speed(const std::vector<JobSnapshot>& snapshots);

// The ticker's state between ticks; tick() is one pass of the loop after its sleep.
class StatusTicker {
public:
    using Clock = std::chrono::steady_clock;

    StatusTicker(Core& core, Clock::time_point start);

    // One tick at the monotonic instant `now`.
    void tick(Clock::time_point now);

private:
    Core& core_;
    Clock::time_point last_tick; // the previous tick
    Clock::time_point last_tip;  // the last tooltip refresh
    bool last_active = false;    // some job was active when "jobs" was last sent
};

// The loop: sleep one period, tick, forever. Never returns.
[[noreturn]] void status_ticker_loop(Core& core);

// Starts the loop on its own detached thread. False when the thread could not be started.
[[nodiscard]] bool status_ticker(Core& core);

} // namespace kestrin
