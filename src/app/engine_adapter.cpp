/*
 * Implements JobEngine by handing each call to the engine's free function of the same name. From
 * the stored EngineContext it adds what each needs: the whole context for a new job, the volumes
 * and system for drives, and the file system for inspection.
 */
#include "app/engine_adapter.hpp"

#include <utility>

#include "engine/copy_file.hpp"
#include "engine/drives.hpp"
#include "engine/figures.hpp"
#include "engine/inspect.hpp"
#include "engine/runner.hpp"
#include "engine/snapshot.hpp"

namespace kestrin {

JobPtr EngineAdapter::new_job(std::uint64_t id, Op op, std::vector<std::string> sources,
                              std::string dest, std::string origin, Conflict conflict, bool verify,
                              std::uint64_t threads) {
    return kestrin::new_job(ctx_, id, op, std::move(sources), std::move(dest), std::move(origin),
                            conflict, verify, threads);
}

void EngineAdapter::start_job(const JobPtr& job, JobHost& host) {
    // A refused start is handled by the engine itself (the job ends failed and is reported).
    (void)kestrin::start_job(job, host);
}

bool EngineAdapter::retry_failed(const JobPtr& job, JobHost& host) {
    return kestrin::retry_failed(job, host);
}

void EngineAdapter::skip_current(Job& job) {
    kestrin::skip_current(job);
}

JobSnapshot EngineAdapter::snapshot(const Job& job) {
    return kestrin::snapshot(job);
}

bool EngineAdapter::sample_speed(Job& job, double dt) {
    return kestrin::sample_speed(job, dt);
}

std::vector<FileEntry> EngineAdapter::list_files(const Job& job, std::size_t limit) {
    return kestrin::list_files(job, limit);
}

std::vector<DriveInfo> EngineAdapter::enumerate_drives() {
    // ctx_.volumes and ctx_.system are dereferenced, so both must be set whenever drives are
    // listed.
    return kestrin::enumerate_drives(*ctx_.volumes, *ctx_.system);
}

std::vector<SourceInfo> EngineAdapter::inspect_paths(const std::vector<std::string>& paths) {
    // ctx_.fs is dereferenced, so it must be set whenever paths are inspected.
    return kestrin::inspect_paths(*ctx_.fs, paths);
}

} // namespace kestrin
