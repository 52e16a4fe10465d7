#include "engine/plan_folders.hpp"
#include "engine/planner_checks.hpp"
#include "engine/planner_scan.hpp"

#include <mutex>
#include <utility>

namespace kestrin {

PlanResult plan_job(Job& job, JobHost& host) {
    ScanResult scan = scan_sources(job, host);
    if (scan.status != PlanStatus::proceed) {
        return {scan.status, std::move(scan.error)};
    }
    const bool installed = check_and_install(job, host, std::move(scan.output), FileList{});
    return {installed ? PlanStatus::proceed : PlanStatus::stop, {}};
}

PlanStatus complete_plan(Job& job, JobHost& host) {
    // The folders first: files planned beneath them wait for them. One that fails again is
    // reported and kept; one whose name now reaches another entry moves with its files. The
    // folders made by an earlier run are looked at again first: one may be gone since, or its
    // name may open another folder now.
    recheck_made_folders(job);
    make_uncreated_folders(job);
    std::vector<std::size_t> unread;
    std::vector<UnlistedFolder> unlisted;
    {
        std::lock_guard lock(job.unfinished_lock);
        unread = job.unread_sources;
        unlisted = job.unlisted_folders;
    }
    if (unread.empty() && unlisted.empty()) {
        return PlanStatus::proceed;
    }

    // The unread sources and unlisted folders stay the job's until the file list holding what
    // they gave is installed; a run that stops before leaves them for the next one.
    set_status(job, JobStatus::scanning);
    set_phase(job, JobPhase::scan);
    host.mark_dirty();
    ScanResult scan = rescan(job, host, unread, unlisted);
    if (scan.status != PlanStatus::proceed) {
        return PlanStatus::stop;
    }
    const FileListPtr kept = job_files(job);
    return check_and_install(job, host, std::move(scan.output), *kept) ? PlanStatus::proceed
                                                                       : PlanStatus::stop;
}

} // namespace kestrin
