/*
 * Turns the job list into page and tray updates: status_ticker_loop runs on a detached thread and
 * calls StatusTicker::tick after each sleep. Each tick gives every job the seconds since the last
 * tick for its speed sample. When a job is active or jobs_dirty was set, it sends the sorted
 * snapshots as "jobs" and refreshes the tray tooltip from their active count and summed speed.
 */
#include "app/ticker.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include "app/events.hpp"
#include "config/app_identity.hpp"
#include "records/job_forms.hpp"
#include "util/format_size.hpp"

namespace kestrin {

namespace {

std::vector<JobPtr> copy_jobs(Core& core) {
    std::lock_guard lock(core.jobs_lock);
    return core.jobs;
}

// A job counts towards the tooltip unless its status is one of these three final texts; any other
// status text, an unknown one included, counts as active.
bool counts_as_active(const JobSnapshot& s) {
    return s.status != "done" && s.status != "failed" && s.status != "cancelled";
}

} // namespace

std::vector<JobSnapshot> job_snapshots(Core& core) {
    const std::vector<JobPtr> jobs = copy_jobs(core);
    std::vector<JobSnapshot> out;
    out.reserve(jobs.size());
    for (const JobPtr& job : jobs) {
        out.push_back(core.engine().snapshot(*job));
    }
    // Sorted after snapshotting, by the snapshot ids: ids 3, 7, 5 go out as 7, 5, 3, and equal ids
    // keep their list order.
    std::stable_sort(out.begin(), out.end(),
                     [](const JobSnapshot& a, const JobSnapshot& b) { return a.id > b.id; });
    return out;
}

std::string tooltip_text(std::uint64_t active_jobs, std::uint64_t bytes_per_second) {
    std::string text(kProductName);
    if (active_jobs > 0) {
        text += ": ";
        text += std::to_string(active_jobs);
        text += " active, ";
        text += format_size(bytes_per_second);
        text += "/s";
    }
    return text;
}

std::uint64_t total_speed(const std::vector<JobSnapshot>& snapshots) {
    double sum = 0.0;
    for (const JobSnapshot& s : snapshots) {
        sum += s.speed;
    }
    if (std::isnan(sum) || sum <= 0.0) {
        return 0;
    }
    // 2^64 is exactly representable; anything at or above it saturates.
    if (sum >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(sum);
}

StatusTicker::StatusTicker(Core& core, Clock::time_point start)
    : core_(core), last_tick(start), last_tip(start) {}

void StatusTicker::tick(Clock::time_point now) {
    double dt = 0.0;
    // A clock that has not moved forward gives dt 0 rather than a negative interval; the first
    // tick measures from the start instant.
    if (now > last_tick) {
        dt = std::chrono::duration<double>(now - last_tick).count();
    }
    last_tick = now;

    const std::vector<JobPtr> jobs = copy_jobs(core_);
    bool active = false;
    for (const JobPtr& job : jobs) {
        // Every job gets its sample, so no short-circuit here.
        const bool job_active = core_.engine().sample_speed(*job, dt);
        active = active || job_active;
    }
    // The exchange clears the dirty flag, so one change while nothing runs sends one list; while a
    // job is active the flag is not read and stays set for the first idle tick.
    if (!active && !core_.jobs_dirty.exchange(false)) {
        return;
    }

    std::vector<JobSnapshot> snapshots = job_snapshots(core_);
    AppHost* host = core_.host();
    if (host == nullptr) {
        return;
    }
    emit_to_page(*host, "jobs", to_json_list(snapshots));

    const bool tip_due = now - last_tip >= core_.timing().tooltip_interval;
    if (tip_due || active != last_active) {
        const auto count = static_cast<std::uint64_t>(
            std::count_if(snapshots.begin(), snapshots.end(), counts_as_active));
        host->set_tray_tooltip(tooltip_text(count, total_speed(snapshots)));
        last_tip = now;
    }
    last_active = active;
}

void status_ticker_loop(Core& core) {
    StatusTicker ticker(core, StatusTicker::Clock::now());
    for (;;) {
        std::this_thread::sleep_for(core.timing().ticker_period);
        ticker.tick(StatusTicker::Clock::now());
    }
}

bool status_ticker(Core& core) {
    try {
        std::thread([&core] { status_ticker_loop(core); }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace kestrin
