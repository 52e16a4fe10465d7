#include "engine/runner.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <string>
#include <utility>
#include <vector>

#include "engine/appeared_targets.hpp"
#include "engine/copy_file.hpp"
#include "engine/job_host.hpp"
#include "engine/job_paths.hpp"
#include "engine/planner_scan.hpp"
#include "sys/file_system.hpp"
#include "sys/system.hpp"
#include "util/path.hpp"

namespace kestrin {
namespace {

std::string what_of(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown error";
    }
}

// Waits up to the queue re-check period; a cancel (which notifies) ends the wait at once.
void queue_pause(Job& job) {
    std::unique_lock lock(job.wake_lock);
    job.wake_cv.wait_for(lock, job.ctx.timing.queue_recheck, [&] { return job.cancel.load(); });
}

// Removes a move's emptied source folders, deepest first; folders of equal depth keep the
// scan's order. Folders that still hold files, or have gone, stay or are passed over silently.
// A folder whose listing failed or broke off stays even when it looks empty: the job does not
// know it emptied it, and a rerun must find it to list it again.
void remove_emptied_folders(Job& job) {
    std::vector<std::string> dirs;
    {
        std::lock_guard lock(job.cleanup_lock);
        dirs = job.cleanup_dirs;
    }
    std::vector<std::string> unlisted;
    {
        std::lock_guard lock(job.unfinished_lock);
        for (const UnlistedFolder& f : job.unlisted_folders) {
            unlisted.push_back(f.src);
        }
    }
    std::stable_sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
        return path_depth(a) > path_depth(b);
    });
    for (const std::string& dir : dirs) {
        if (std::find(unlisted.begin(), unlisted.end(), dir) == unlisted.end()) {
            (void)job.ctx.fs->remove_folder(long_path(dir));
        }
    }
}

// The end of a run that never got going (its thread could not start).
void fail_unstarted(const JobPtr& job, JobHost& host, const std::string& why) {
    add_error(*job, "Couldn't start the transfer: " + why);
    finish_job(*job, false);
    host.mark_dirty();
    try {
        host.job_finished(job);
    } catch (...) {
        // The handler's own failure must not leave the run marked as going.
    }
    job->run_active.store(false);
    notify_job(*job); // a retry asked while the run was finishing waits for this
}

// Starts the thread of a run whose run_active flag the caller has set.
bool launch_run(const JobPtr& job, JobHost& host, const ThreadLauncher& launch) {
    try {
        std::thread thread = launch([job, &host] {
            const std::string name = "job-" + std::to_string(job->id);
            (void)pthread_setname_np(pthread_self(), name.c_str());
            if (job->ctx.system != nullptr) {
                job->ctx.system->name_current_thread(name);
            }
            job_runner(job, host);
        });
        if (thread.joinable()) {
            thread.detach();
        }
        return true;
    } catch (...) {
        fail_unstarted(job, host, what_of(std::current_exception()));
        return false;
    }
}

// Before a rerun: the job's errors emptied but for those about what the rerun does not look
// at again. The rerun raises again whatever it reads, lists or creates again and still cannot;
// a plan made again from the start raises every error again.
void keep_lasting_errors(Job& job) {
    std::vector<std::string> relisted;
    {
        std::lock_guard lock(job.unfinished_lock);
        for (const UnlistedFolder& f : job.unlisted_folders) {
            relisted.push_back(f.src);
        }
    }
    const bool planned_again = !job.planned.load();
    std::lock_guard lock(job.errors_lock);
    const auto listed_again = [&](const std::string& folder) {
        return std::find(relisted.begin(), relisted.end(), folder) != relisted.end();
    };
    std::erase_if(job.lasting_errors, [&](const LastingError& e) {
        return planned_again || (!e.listed_in.empty() && listed_again(e.listed_in));
    });
    job.errors.clear();
    for (const LastingError& e : job.lasting_errors) {
        job.errors.push_back(e.text);
    }
}

} // namespace

bool start_job(const JobPtr& job, JobHost& host, const ThreadLauncher& launch) {
    bool idle = false;
    if (!job->run_active.compare_exchange_strong(idle, true)) {
        return false;
    }
    return launch_run(job, host, launch);
}

void job_runner(const JobPtr& job, JobHost& host) {
    bool ok = false;
    try {
        ok = run_job(*job, host);
    } catch (...) {
        add_error(*job, "The transfer stopped unexpectedly: " + what_of(std::current_exception()));
        ok = false;
    }
    finish_job(*job, ok);
    try {
        host.job_finished(job);
    } catch (...) {
        // Nothing more can be done for this run; the job keeps its final status.
    }
    job->run_active.store(false);
    notify_job(*job); // a retry asked while the run was finishing waits for this
}

bool run_job(Job& job, JobHost& host) {
    if (job.cancel.load()) {
        return true;
    }
    while (!job.force.load() && host.must_wait(job)) {
        set_status(job, JobStatus::queued);
        host.mark_dirty();
        queue_pause(job);
        if (job.cancel.load()) {
            return true;
        }
    }

    if (!job.planned.load()) {
        PlanResult plan = plan_job(job, host);
        if (plan.status == PlanStatus::error) {
            add_error(job, std::move(plan.error));
            return false;
        }
        if (plan.status == PlanStatus::stop) {
            return true;
        }
        job.planned.store(true);
    } else if (complete_plan(job, host) == PlanStatus::stop) {
        return true;
    } else if (!settle_appeared_targets(job, host)) {
        return true;
    }
    if (job.cancel.load()) {
        return true;
    }

    set_status(job, JobStatus::running);
    set_phase(job, JobPhase::copy);
    host.mark_dirty();

    const FileListPtr files = job_files(job);
    std::vector<std::size_t> small;
    std::vector<std::size_t> large;
    for (std::size_t i = 0; i < files->size(); ++i) {
        const FileItem& item = *(*files)[i];
        if (item.state.load() != FileState::pending) {
            continue;
        }
        (item.size < LARGE_FILE_MIN ? small : large).push_back(i);
    }

    // A worker that broke down (or could not start) stops nothing else, as a failed file does
    // not: its file already ended failed with the reason, the large files still go, and a move
    // still removes the folders it emptied. The run then ends failed with the breakdown's text.
    bool broke_down = false;
    if (!small.empty()) {
        const std::optional<std::string> failure =
            run_workers(worker_count(job.threads, small.size()), job, host, *files, small);
        if (failure) {
            add_error(job, *failure);
            broke_down = true;
        }
    }
    // The job thread copies the large files one by one and verifies them all into one pair
    // of buffers, freed when the run returns.
    VerifyBuffers buffers;
    for (const std::size_t i : large) {
        if (job.cancel.load()) {
            break;
        }
        copy_file_or_fail(job, *(*files)[i], host, buffers);
    }

    if (job.op == Op::move && !job.cancel.load()) {
        set_phase(job, JobPhase::cleanup);
        host.mark_dirty();
        remove_emptied_folders(job);
    }
    return !broke_down;
}

void finish_job(Job& job, bool ok) {
    const FileListPtr files = job_files(job);
    bool any_done = job.instant.load() != 0;
    bool some_failed = false;
    for (const FileItemPtr& item : *files) {
        const FileState state = item->state.load();
        any_done = any_done || state == FileState::done;
        some_failed = some_failed || state == FileState::failed;
    }
    const bool has_errors = !job_errors(job).empty();

    JobStatus status = JobStatus::failed;
    if (job.cancel.load()) {
        status = JobStatus::cancelled;
    } else if (!any_done && (has_errors || some_failed)) {
        status = JobStatus::failed;
    } else if (ok) {
        status = JobStatus::done;
    }
    set_status(job, status);
    set_phase(job, JobPhase::end);
}

bool retry_failed(const JobPtr& job, JobHost& host, const ThreadLauncher& launch) {
    // Claiming the run first makes the check and the reset one step for every other caller:
    // a second retry, or a retry while the last run is still finishing, is refused here.
    bool idle = false;
    if (!job->run_active.compare_exchange_strong(idle, true)) {
        return false;
    }
    if (!is_final(job_status(*job))) {
        job->run_active.store(false);
        return false;
    }
    {
        std::lock_guard lock(job->files_lock);
        for (const FileItemPtr& item : *job->files) {
            if (item->state.load() != FileState::failed) {
                continue;
            }
            item->done.store(0);
            item->skip.store(false);
            {
                std::lock_guard error_lock(item->error_lock);
                item->error.reset();
            }
            item->state.store(FileState::pending);
        }
    }
    keep_lasting_errors(*job);
    job->cancel.store(false);
    job->paused.store(false);
    set_status(*job, JobStatus::queued);
    host.mark_dirty();
    return launch_run(job, host, launch);
}

} // namespace kestrin
