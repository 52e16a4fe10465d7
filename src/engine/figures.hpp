#pragma once
// The speed figures of a job, sampled on every tick of the status ticker.
#include <cstddef>
#include <cstdint>

namespace kestrin {

struct Job;

inline constexpr double SMOOTHING_OLD = 0.7;       // weight of the previous speed
inline constexpr double SMOOTHING_NEW = 0.3;       // weight of the speed of this tick
inline constexpr double PAUSE_DECAY = 0.4;         // speed factor per tick while paused
inline constexpr double SHORTEST_INTERVAL = 0.001; // seconds; divisor floor of a tick's speed
inline constexpr double PEAK_DELAY = 1.0;          // seconds of running time before peak rises
inline constexpr double SAMPLE_INTERVAL = 0.5;     // seconds of ticks per hist sample
inline constexpr std::size_t HIST_LEN = 120;       // samples kept (one minute)

// Updates the job's JobStats for a tick `dt` seconds after the previous one. Only a running job
// (paused or not) changes; time queued, scanning or waiting for an answer is not counted.
// Answers whether the job has not ended yet (queued, scanning, waiting or running).
bool sample_speed(Job& job, double dt);

// The bytes done so far: the sum over every item that is not skipped of the smaller of its
// done bytes and its size.
[[nodiscard]] std::uint64_t bytes_done(const Job& job);

} // namespace kestrin
