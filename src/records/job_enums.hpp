/*
 * Declares the three job enumerations with name tables in the same order as their numeric values.
 * A value turns into its name by indexing its table, and a name turns back by a linear search over
 * the same table. A value beyond the table falls back to the first name instead of reading past
 * the end. An unknown name parses to an empty optional.
 */
#pragma once
// The enumerations of a job that its JSON forms name: where the job is in its life, what it
// is doing, and where each of its files is. The engine's job model keeps them; the records
// write their names.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrin {

// 4, 5 and 6 are final.
enum class JobStatus : std::uint8_t {
    // These numbers are indexes into JOB_STATUS_NAMES and must stay in step with it.
    queued = 0,
    scanning = 1,
    waiting = 2,
    running = 3,
    done = 4,
    cancelled = 5,
    failed = 6,
};

enum class JobPhase : std::uint8_t {
    queue = 0,
    scan = 1,
    copy = 2,
    cleanup = 3,
    end = 4,
};

enum class FileState : std::uint8_t {
    pending = 0,
    active = 1,
    done = 2,
    failed = 3,
    skipped = 4,
    verifying = 5,
};

// Index 3 is "running" because JobStatus::running is 3. A new status needs its name here and the
// bound of 7 raised in job_status_name and parse_job_status.
inline constexpr std::string_view JOB_STATUS_NAMES[] = {"queued", "scanning",  "waiting", "running",
                                                        "done",   "cancelled", "failed"};
inline constexpr std::string_view JOB_PHASE_NAMES[] = {"queue", "scan", "copy", "cleanup", "end"};
inline constexpr std::string_view FILE_STATE_NAMES[] = {"pending", "active",  "done",
                                                        "failed",  "skipped", "verifying"};

[[nodiscard]] constexpr bool is_final(JobStatus s) noexcept {
    return s == JobStatus::done || s == JobStatus::cancelled || s == JobStatus::failed;
}

[[nodiscard]] constexpr std::string_view job_status_name(JobStatus s) noexcept {
    const auto i = static_cast<std::uint8_t>(s);
    // A value above 6, reachable only through a cast, is written as "queued".
    return i < 7 ? JOB_STATUS_NAMES[i] : std::string_view("queued");
}

[[nodiscard]] constexpr std::string_view job_phase_name(JobPhase p) noexcept {
    const auto i = static_cast<std::uint8_t>(p);
    // Any value above 4 is written as "queue".
    return i < 5 ? JOB_PHASE_NAMES[i] : std::string_view("queue");
}

[[nodiscard]] constexpr std::string_view file_state_name(FileState s) noexcept {
    const auto i = static_cast<std::uint8_t>(s);
    // Any value above 5 is written as "pending".
    return i < 6 ? FILE_STATE_NAMES[i] : std::string_view("pending");
}

// Matching is exact and case-sensitive, so "Done" gives an empty optional.
[[nodiscard]] constexpr std::optional<JobStatus> parse_job_status(std::string_view name) noexcept {
    for (std::uint8_t i = 0; i < 7; ++i) {
        if (JOB_STATUS_NAMES[i] == name) {
            return static_cast<JobStatus>(i);
        }
    }
    return std::nullopt;
}

// The bound of 5 must equal the length of JOB_PHASE_NAMES.
[[nodiscard]] constexpr std::optional<JobPhase> parse_job_phase(std::string_view name) noexcept {
    for (std::uint8_t i = 0; i < 5; ++i) {
        if (JOB_PHASE_NAMES[i] == name) {
            return static_cast<JobPhase>(i);
        }
    }
    return std::nullopt;
}

// The bound of 6 must equal the length of FILE_STATE_NAMES.
[[nodiscard]] constexpr std::optional<FileState> parse_file_state(std::string_view name) noexcept {
    for (std::uint8_t i = 0; i < 6; ++i) {
        if (FILE_STATE_NAMES[i] == name) {
            return static_cast<FileState>(i);
        }
    }
    return std::nullopt;
}

} // namespace kestrin
