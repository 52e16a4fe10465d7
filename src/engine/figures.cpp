/*
 * Computes a job's speed figures from progress counted over its file list. bytes_done sums
 * per-item progress, and sample_speed turns the gain since the previous tick into a smoothed
 * speed, a peak and a bounded history, all changed under stats_lock.
 */
#include "engine/figures.hpp"

#include <algorithm>

#include "engine/job.hpp"

namespace kestrin {

std::uint64_t bytes_done(const Job& job) {
    const FileListPtr files = job_files(job);
    std::uint64_t sum = 0;
    for (const FileItemPtr& item : *files) {
        if (item->state.load() == FileState::skipped) {
            continue;
        }
        // Capping at the size keeps a file whose done count runs past its size from inflating the
        // sum.
        sum += std::min(item->done.load(), item->size);
    }
    return sum;
}

bool sample_speed(Job& job, double dt) {
    const JobStatus status = job_status(job);
    if (status == JobStatus::running) {
        const std::uint64_t sum = bytes_done(job);
        std::lock_guard lock(job.stats_lock);
        JobStats& s = job.stats;
        if (job.paused.load()) {
            // The speed fades out while paused; the running time and the peak stand still.
            s.speed *= PAUSE_DECAY;
            s.last_bytes = sum;
        } else {
            // A sum that went down (a restarted or skipped file) counts as no progress.
            const std::uint64_t gained = sum > s.last_bytes ? sum - s.last_bytes : 0;
            // Example: 3 MB gained in 0.5 s gives 6 MB/s; with a previous speed of 4 MB/s the new
            // one is 0.7*4 + 0.3*6 = 4.6 MB/s. A speed of exactly 0 takes the tick's value as it
            // is.
            const double instant = static_cast<double>(gained) / std::max(dt, SHORTEST_INTERVAL);
            s.last_bytes = sum;
            s.speed = s.speed == 0.0 ? instant : SMOOTHING_OLD * s.speed + SMOOTHING_NEW * instant;
            s.elapsed += dt;
            if (s.elapsed > PEAK_DELAY && s.speed > s.peak) {
                s.peak = s.speed;
            }
        }
        s.hist_timer += dt;
        if (s.hist_timer >= SAMPLE_INTERVAL) {
            s.hist_timer = 0.0;
            s.hist.push_back(static_cast<float>(s.speed));
            if (s.hist.size() > HIST_LEN) {
                s.hist.pop_front();
            }
        }
    }
    // Relies on the enum order: every status numbered below done counts as not ended.
    return static_cast<std::uint8_t>(status) < static_cast<std::uint8_t>(JobStatus::done);
}

} // namespace kestrin
