#include "app/commands.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "app/held_history.hpp"

namespace kestrin {

JobPtr find_job(Core& core, std::uint64_t id) {
    std::lock_guard lock(core.jobs_lock);
    for (const JobPtr& job : core.jobs) {
        if (job->id == id) {
            return job;
        }
    }
    return nullptr;
}

void dismiss_job(std::vector<JobPtr>& jobs, std::uint64_t id) {
    std::erase_if(jobs,
                  [id](const JobPtr& job) { return job->id == id && is_final(job_status(*job)); });
}

void clear_finished_jobs(std::vector<JobPtr>& jobs) {
    std::erase_if(jobs, [](const JobPtr& job) { return is_final(job_status(*job)); });
}

namespace {

bool is_listed(const std::vector<JobPtr>& jobs, const Job& job) {
    return std::any_of(jobs.begin(), jobs.end(),
                       [&job](const JobPtr& j) { return j.get() == &job; });
}

// What quitting does to a job: cancelled, not left asleep in a pause, woken to see it.
void cancel_for_quit(Job& job) {
    job.cancel.exchange(true);
    job.paused.exchange(false);
    notify_job(job);
}

// Reruns the job if it is still in the list and the program is not quitting: a job no longer
// listed would run where nothing shows it, cancels it or queues it behind other jobs. A
// removal takes only ended jobs, so one can slip in between this look at the list and the
// rerun's start; the retry came first, and the rerunning job goes back into the list.
// A quit can slip in there as well: the rerun's start clears the job's cancel, so a quit that
// came after the look at `quitting` would have its cancel wiped and the rerun would write
// until the process ends. The rerun is therefore cancelled here once quitting has begun.
void rerun_if_listed(Core& core, const JobPtr& job) {
    {
        std::lock_guard lock(core.jobs_lock);
        if (core.quitting.load() || !is_listed(core.jobs, *job)) {
            return;
        }
    }
    if (!core.engine().retry_failed(job, core)) {
        return;
    }
    {
        std::lock_guard lock(core.jobs_lock);
        if (!is_listed(core.jobs, *job)) {
            // Back where it stood: before the first job made after it.
            const auto at =
                std::find_if(core.jobs.begin(), core.jobs.end(),
                             [&job](const JobPtr& other) { return other->id > job->id; });
            core.jobs.insert(at, job);
        }
        // Read under the jobs lock with the job listed: a quit that sets `quitting` after
        // this read cancels the listed jobs after it, this one among them.
        if (core.quitting.load()) {
            cancel_for_quit(*job);
        }
    }
    core.jobs_dirty.store(true);
}

// Waits until the job's current run, if any, has taken its last step (which wakes the job).
void wait_for_run_end(Job& job) {
    std::unique_lock lock(job.wake_lock);
    while (job.run_active.load()) {
        wait_for_wake(job, lock);
    }
}

// A run whose status has just become final is still in its finished handling for a moment
// (history, sound, after-action) and refuses a rerun until it is over. A retry asked in that
// moment (the page's "Continue" right after a cancel) is done once that run is over, however
// long that takes, on a helper thread; a job that is still running is not retried.
void retry_job(Core& core, const JobPtr& job) {
    if (!(job->run_active.load() && is_final(job_status(*job)))) {
        rerun_if_listed(core, job);
        return;
    }
    const bool spawned = core.spawn_helper([&core, job] {
        wait_for_run_end(*job);
        rerun_if_listed(core, job);
    });
    if (!spawned) {
        // No helper thread: the retry is refused as for a running job, and the page still
        // shows the job with its "Continue".
        rerun_if_listed(core, job);
    }
}

} // namespace

void job_action(Core& core, std::uint64_t id, const std::string& action) {
    if (action == "dismiss") {
        {
            std::lock_guard lock(core.jobs_lock);
            dismiss_job(core.jobs, id);
        }
        core.jobs_dirty.store(true);
        return;
    }
    JobPtr job = find_job(core, id);
    if (!job) {
        return;
    }
    if (action == "skip") {
        core.engine().skip_current(*job);
    } else if (action == "open") {
        core.shell().reveal_in_explorer(job->dest, false);
    } else if (action == "pause") {
        job->paused.exchange(true);
        notify_job(*job);
    } else if (action == "resume") {
        job->paused.exchange(false);
        notify_job(*job);
    } else if (action == "cancel") {
        job->cancel.exchange(true);
        job->paused.exchange(false);
        notify_job(*job);
    } else if (action == "force") {
        job->force.exchange(true); // the queue wait looks at it on its next check
    } else if (action == "retry") {
        retry_job(core, job);
    }
    core.jobs_dirty.store(true);
}

void job_answer(Core& core, std::uint64_t id, std::string answer) {
    if (JobPtr job = find_job(core, id)) {
        set_answer(*job, std::move(answer));
    }
}

void clear_finished(Core& core) {
    {
        std::lock_guard lock(core.jobs_lock);
        clear_finished_jobs(core.jobs);
    }
    core.jobs_dirty.store(true);
}

History history(Core& core) {
    std::lock_guard lock(core.history_lock);
    // A history file held at start-up that reads by now gives the page its entries at once,
    // not only after the next job.
    if (adopt_held_history(core)) {
        core.stores().write_history(core.history);
    }
    return core.history;
}

void clear_history(Core& core) {
    std::lock_guard lock(core.history_lock);
    clear_history_entries(core);
    store_history(core);
}

void set_after(Core& core, std::string action) {
    std::lock_guard lock(core.after_lock);
    core.after = std::move(action);
}

void keep_open(Core& core) {
    core.auto_hide.exchange(false);
}

void open_path(Core& core, const std::string& path, bool select) {
    core.shell().reveal_in_explorer(path, select);
}

void quit(Core& core) {
    core.quitting.store(true);
    {
        std::lock_guard lock(core.jobs_lock);
        for (const JobPtr& job : core.jobs) {
            cancel_for_quit(*job);
        }
    }
    if (!core.spawn_helper([&core] { delayed_exit(core); })) {
        // Without the timer thread the exit is asked for at once; the jobs are cancelled.
        delayed_exit(core);
    }
}

void delayed_exit(Core& core) {
    std::this_thread::sleep_for(core.timing().quit_delay);
    exit_once_runs_end(core);
}

void exit_once_runs_end(Core& core) {
    (void)wait_for_job_runs(core, core.timing().quit_run_wait);
    if (AppHost* host = core.host()) {
        host->exit_app(0);
    }
}

bool wait_for_job_runs(Core& core, std::chrono::milliseconds limit) {
    std::vector<JobPtr> jobs;
    {
        std::lock_guard lock(core.jobs_lock);
        jobs = core.jobs;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (const JobPtr& job : jobs) {
        std::unique_lock lock(job->wake_lock);
        while (job->run_active.load()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            wait_for_wake(*job, lock); // the run's last step wakes the job
        }
    }
    return true;
}

} // namespace kestrin
