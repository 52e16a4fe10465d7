#include "app/commands.hpp"

#include <chrono>
#include <thread>
#include <utility>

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

// A run whose status has just become final is still in its finished handling for a moment
// (history, sound, after-action) and refuses a rerun until it is over. A retry asked in that
// moment (the page's "Continue" right after a cancel) waits for it on a helper thread instead
// of being lost; a job that is still running is not retried.
void retry_job(Core& core, const JobPtr& job) {
    if (!(job->run_active.load() && is_final(job_status(*job)))) {
        core.engine().retry_failed(job, core);
        return;
    }
    const bool spawned = core.spawn_helper([&core, job] {
        const auto deadline = std::chrono::steady_clock::now() + core.timing().retry_finish_wait;
        while (job->run_active.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        core.engine().retry_failed(job, core);
        core.jobs_dirty.store(true);
    });
    if (!spawned) {
        core.engine().retry_failed(job, core);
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
    return core.history;
}

void clear_history(Core& core) {
    std::lock_guard lock(core.history_lock);
    core.history.clear();
    core.stores().write_history(core.history);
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
    {
        std::lock_guard lock(core.jobs_lock);
        for (const JobPtr& job : core.jobs) {
            job->cancel.exchange(true);
            job->paused.exchange(false);
            notify_job(*job);
        }
    }
    if (!core.spawn_helper([&core] { delayed_exit(core); })) {
        // Without the timer thread the exit is asked for at once; the jobs are cancelled.
        delayed_exit(core);
    }
}

void delayed_exit(Core& core) {
    std::this_thread::sleep_for(core.timing().quit_delay);
    if (AppHost* host = core.host()) {
        host->exit_app(0);
    }
}

} // namespace kestrin
