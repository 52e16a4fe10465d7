#pragma once
// The transfer engine as the application core uses it. Production forwards every call to the
// engine (engine_adapter.hpp); tests pass a fake that builds jobs and scripts their figures.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/job.hpp"
#include "engine/job_host.hpp"
#include "records/drive_records.hpp"
#include "records/job_records.hpp"

namespace kestrin {

class JobEngine {
public:
    JobEngine() = default;
    JobEngine(const JobEngine&) = delete;
    JobEngine& operator=(const JobEngine&) = delete;
    virtual ~JobEngine() = default;

    [[nodiscard]] virtual JobPtr new_job(std::uint64_t id, Op op, std::vector<std::string> sources,
                                         std::string dest, std::string origin, Conflict conflict,
                                         bool verify, std::uint64_t threads) = 0;
    // Starts the job's own thread; returns at once.
    virtual void start_job(const JobPtr& job, JobHost& host) = 0;
    // Reruns the failed files of an ended job. False, with nothing done, for a job that has not
    // ended or whose last run is still finishing.
    virtual bool retry_failed(const JobPtr& job, JobHost& host) = 0;
    // Skips the files being copied or verified right now.
    virtual void skip_current(Job& job) = 0;

    [[nodiscard]] virtual JobSnapshot snapshot(const Job& job) = 0;
    // One speed sample with the measured interval; true while the job has not ended.
    virtual bool sample_speed(Job& job, double dt) = 0;
    [[nodiscard]] virtual std::vector<FileEntry> list_files(const Job& job, std::size_t limit) = 0;

    [[nodiscard]] virtual std::vector<DriveInfo> enumerate_drives() = 0;
    [[nodiscard]] virtual std::vector<SourceInfo>
    inspect_paths(const std::vector<std::string>& paths) = 0;
};

} // namespace kestrin
