// The job and list commands, and quitting.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/commands.hpp"
#include "app_fakes.hpp"

namespace kestrin::testing {
namespace {

struct Flags {
    bool paused, cancel, force;
    friend bool operator==(const Flags&, const Flags&) = default;
};

Flags flags_of(const Job& j) {
    return {j.paused.load(), j.cancel.load(), j.force.load()};
}

TEST(JobAction, WordsOnAFoundJob) {
    struct Case {
        std::string word;
        bool start_paused;
        Flags after;
        bool skipped, revealed, retried;
    };
    const Case cases[] = {
        {"pause", false, {true, false, false}, false, false, false},
        {"resume", true, {false, false, false}, false, false, false},
        {"cancel", true, {false, true, false}, false, false, false},
        {"force", false, {false, false, true}, false, false, false},
        {"skip", false, {false, false, false}, true, false, false},
        {"open", false, {false, false, false}, false, true, false},
        {"retry", false, {false, false, false}, false, false, true},
        {"Pause", false, {false, false, false}, false, false, false}, // case counts
        {"", true, {true, false, false}, false, false, false},
    };
    for (const Case& c : cases) {
        CoreFixture f;
        const JobPtr job = f.add_job(JobStatus::running, "E:\\dest folder");
        job->paused = c.start_paused;
        job_action(f.core, job->id, c.word);
        EXPECT_EQ(flags_of(*job), c.after) << c.word;
        EXPECT_EQ(!f.engine.skipped().empty(), c.skipped) << c.word;
        EXPECT_EQ(!f.engine.retried().empty(), c.retried) << c.word;
        if (c.revealed) {
            EXPECT_EQ(f.shell.reveals(),
                      (std::vector<FakeShell::Reveal>{{"E:\\dest folder", false}}));
        } else {
            EXPECT_TRUE(f.shell.reveals().empty()) << c.word;
        }
        EXPECT_TRUE(f.core.jobs_dirty.load()) << c.word; // any word on a found job
    }
}

// The run that has just ended is still in its finished handling (history, sound, after-action)
// when the page's "Continue" comes: the rerun starts once that run is over, however long it
// takes, and only for a job that is still in the list then.
TEST(JobAction, RetryAskedWhileTheLastRunFinishesRerunsAListedJobWhenTheRunEnds) {
    enum class Meanwhile { nothing, dismiss, clear_finished, quit };
    const struct {
        const char* what;
        Meanwhile meanwhile;
        bool listed, reruns;
    } cases[] = {
        {"still listed", Meanwhile::nothing, true, true},
        {"dismissed meanwhile", Meanwhile::dismiss, false, false},
        {"cleared meanwhile", Meanwhile::clear_finished, false, false},
        {"quitting began meanwhile", Meanwhile::quit, true, false},
    };
    for (const auto& c : cases) {
        CoreFixture f;
        const JobPtr job = f.add_job(JobStatus::cancelled);
        job->run_active = true; // the run's finished handling is still going
        job_action(f.core, job->id, "retry");
        if (c.meanwhile == Meanwhile::dismiss) {
            job_action(f.core, job->id, "dismiss");
        } else if (c.meanwhile == Meanwhile::clear_finished) {
            clear_finished(f.core);
        } else if (c.meanwhile == Meanwhile::quit) {
            quit(f.core);
        }
        EXPECT_TRUE(f.engine.reruns().empty()) << c.what << ": rerun before the run was over";
        // The run's last step, as the engine takes it.
        job->run_active = false;
        notify_job(*job);
        f.core.wait_for_helpers();
        EXPECT_EQ(f.engine.reruns(),
                  c.reruns ? std::vector<std::uint64_t>{job->id} : std::vector<std::uint64_t>{})
            << c.what;
        EXPECT_EQ(f.listed_ids().size(), c.listed ? 1u : 0u) << c.what;
    }

    // A job that is still running is handed to the engine at once (which refuses it).
    CoreFixture f;
    const JobPtr running = f.add_job(JobStatus::running);
    running->run_active = true;
    job_action(f.core, running->id, "retry");
    EXPECT_EQ(f.engine.retried(), std::vector<std::uint64_t>{running->id});
    EXPECT_TRUE(f.engine.reruns().empty());
}

// A removal takes only ended jobs, so one can slip in between the retry's look at the list and
// the rerun's start: the retry was asked first, and the running job goes back into the list
// (where the page shows it, the per-drive queue sees it and Quit cancels it).
TEST(JobAction, AJobRemovedJustAsItsRerunStartsIsListedAgain) {
    CoreFixture f;
    const JobPtr before = f.add_job(JobStatus::running);
    const JobPtr job = f.add_job(JobStatus::failed);
    const JobPtr after = f.add_job(JobStatus::queued);
    f.engine.before_rerun = [&f] { clear_finished(f.core); };
    job_action(f.core, job->id, "retry");
    EXPECT_EQ(f.engine.reruns(), std::vector<std::uint64_t>{job->id});
    EXPECT_EQ(f.listed_ids(), (std::vector<std::uint64_t>{before->id, job->id, after->id}));
}

// How long a test waits for another thread to reach a step before it fails naming the step.
constexpr std::chrono::seconds BOUND{10};

// Quit comes just as a retry's rerun starts: after the retry looked at `quitting` and before
// the rerun's reset cleared the job's cancel. The rerun must end up cancelled (and woken to
// see it), or it writes until the process ends and leaves a partial target.
TEST(JobAction, ARerunStartedAsQuitBeginsIsCancelled) {
    const struct {
        const char* what;
        bool wrapping_up;
    } cases[] = {
        {"retry of an ended job", false},
        {"retry asked while the last run finishes", true},
    };
    for (const auto& c : cases) {
        CoreFixture f;
        const JobPtr job = f.add_job(JobStatus::cancelled);
        std::promise<void> at_rerun;
        std::promise<void> quit_given;
        std::shared_future<void> quit_done = quit_given.get_future().share();
        f.engine.before_rerun = [&at_rerun, quit_done] {
            at_rerun.set_value();
            if (quit_done.wait_for(BOUND) != std::future_status::ready) {
                ADD_FAILURE() << "the test never quit while the rerun was starting";
            }
        };
        std::thread retrier;
        if (c.wrapping_up) {
            job->run_active = true; // handed to a helper that waits for the run's last step
            job_action(f.core, job->id, "retry");
            job->run_active = false;
            notify_job(*job);
        } else {
            retrier = std::thread([&f, &job] { job_action(f.core, job->id, "retry"); });
        }
        const bool reached = at_rerun.get_future().wait_for(BOUND) == std::future_status::ready;
        EXPECT_TRUE(reached) << c.what << ": the rerun never started";
        std::uint32_t wakes_after_quit = 0;
        if (reached) {
            quit(f.core);
            std::lock_guard lock(job->wake_lock);
            wakes_after_quit = job->wake_seq;
        }
        quit_given.set_value();
        if (retrier.joinable()) {
            retrier.join();
        }
        f.core.wait_for_helpers();

        EXPECT_EQ(f.engine.reruns(), std::vector<std::uint64_t>{job->id}) << c.what;
        EXPECT_TRUE(job->cancel.load()) << c.what << ": the quit's cancel was wiped by the rerun";
        EXPECT_FALSE(job->paused.load()) << c.what;
        {
            std::lock_guard lock(job->wake_lock);
            EXPECT_GT(job->wake_seq, wakes_after_quit) << c.what << ": the rerun was not woken";
        }
        EXPECT_EQ(f.listed_ids(), std::vector<std::uint64_t>{job->id}) << c.what;
        EXPECT_TRUE(f.host.wait_for_exit()) << c.what;
    }
}

TEST(JobAction, UnknownIdsAndDismiss) {
    CoreFixture f;
    const JobPtr running = f.add_job(JobStatus::running);
    const JobPtr done = f.add_job(JobStatus::done);

    job_action(f.core, 42, "pause");
    EXPECT_FALSE(f.core.jobs_dirty.load()); // no job: nothing at all

    job_action(f.core, 42, "dismiss");
    EXPECT_TRUE(f.core.jobs_dirty.exchange(false)); // dismiss marks the list even so

    job_action(f.core, running->id, "dismiss");
    EXPECT_EQ(f.listed_ids(), (std::vector<std::uint64_t>{running->id, done->id}));
    EXPECT_TRUE(f.core.jobs_dirty.exchange(false));

    job_action(f.core, done->id, "dismiss");
    EXPECT_EQ(f.listed_ids(), std::vector<std::uint64_t>{running->id});
}

TEST(JobAnswer, StoresTheAnswerWithoutMarkingTheList) {
    CoreFixture f;
    const JobPtr job = f.add_job(JobStatus::waiting);
    job_answer(f.core, job->id, "first");
    job_answer(f.core, job->id, "skip_all");
    job_answer(f.core, 77, "ignored");
    std::lock_guard lock(job->answer_lock);
    EXPECT_EQ(job->answer, std::optional<std::string>("skip_all"));
    EXPECT_FALSE(f.core.jobs_dirty.load());
}

TEST(ClearFinished, KeepsUnfinishedJobsInOrder) {
    CoreFixture f;
    const JobPtr q = f.add_job(JobStatus::queued);
    f.add_job(JobStatus::done);
    const JobPtr r = f.add_job(JobStatus::running);
    f.add_job(JobStatus::failed);
    f.add_job(JobStatus::cancelled);
    const JobPtr w = f.add_job(JobStatus::waiting);
    clear_finished(f.core);
    EXPECT_EQ(f.listed_ids(), (std::vector<std::uint64_t>{q->id, r->id, w->id}));
    EXPECT_TRUE(f.core.jobs_dirty.load());
}

TEST(SmallCommands, AfterKeepOpenAndOpenPath) {
    CoreFixture f;
    set_after(f.core, "not-an-action");
    EXPECT_EQ(f.core.after, "not-an-action");
    f.core.auto_hide = true;
    keep_open(f.core);
    EXPECT_FALSE(f.core.auto_hide.load());
    open_path(f.core, "C:\\file.txt", true);
    EXPECT_EQ(f.shell.reveals(), (std::vector<FakeShell::Reveal>{{"C:\\file.txt", true}}));
}

TEST(Quit, CancelsAndUnpausesEveryJobThenExitsWithZero) {
    CoreFixture f;
    const JobPtr a = f.add_job(JobStatus::running);
    const JobPtr b = f.add_job(JobStatus::queued);
    const JobPtr c = f.add_job(JobStatus::done);
    a->paused = true;
    EXPECT_FALSE(f.core.quitting.load());
    quit(f.core);
    EXPECT_TRUE(f.core.quitting.load()); // later launches are refused from now on
    for (const JobPtr& j : {a, b, c}) {
        EXPECT_TRUE(j->cancel.load());
        EXPECT_FALSE(j->paused.load());
    }
    ASSERT_TRUE(f.host.wait_for_exit());
    EXPECT_EQ(f.host.exit_codes(), std::vector<int>{0});
}

// The cancelled job's run still takes its last steps (a copy stopping, its history entry): the
// process ends once that run is over, or once the quit has waited its longest for it.
TEST(Quit, TheExitWaitsForTheCancelledRunsToEnd) {
    for (const bool run_ends : {true, false}) {
        SCOPED_TRACE(run_ends ? "the run ends" : "the run never ends");
        Timing timing = CoreFixture::fast_timing();
        timing.quit_run_wait = run_ends ? std::chrono::milliseconds(std::chrono::minutes(10))
                                        : std::chrono::milliseconds(0);
        CoreFixture f({}, {}, true, timing);
        const JobPtr job = f.add_job(JobStatus::running);
        job->run_active.store(true);
        quit(f.core);
        if (run_ends) {
            EXPECT_FALSE(f.host.wait_for_exit(std::chrono::milliseconds(200)))
                << "exited while the cancelled run was still going";
            job->run_active.store(false);
            notify_job(*job);
        }
        ASSERT_TRUE(f.host.wait_for_exit()) << "the program never exited";
        EXPECT_EQ(f.host.exit_codes(), std::vector<int>{0});
    }
}

} // namespace
} // namespace kestrin::testing
