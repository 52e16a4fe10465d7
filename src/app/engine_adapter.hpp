#pragma once
// The transfer engine behind the core's JobEngine interface, working through one seam (file
// system, volumes, system) for every job.
#include "app/job_engine.hpp"
#include "engine/job.hpp"

namespace kestrin {

class EngineAdapter final : public JobEngine {
public:
    explicit EngineAdapter(EngineContext ctx) : ctx_(ctx) {}

    JobPtr new_job(std::uint64_t id, Op op, std::vector<std::string> sources, std::string dest,
                   std::string origin, Conflict conflict, bool verify,
                   std::uint64_t threads) override;
    void start_job(const JobPtr& job, JobHost& host) override;
    bool retry_failed(const JobPtr& job, JobHost& host) override;
    void skip_current(Job& job) override;
    JobSnapshot snapshot(const Job& job) override;
    bool sample_speed(Job& job, double dt) override;
    std::vector<FileEntry> list_files(const Job& job, std::size_t limit) override;
    std::vector<DriveInfo> enumerate_drives() override;
    std::vector<SourceInfo> inspect_paths(const std::vector<std::string>& paths) override;

private:
    EngineContext ctx_;
};

} // namespace kestrin
