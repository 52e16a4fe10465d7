// The job and list commands, and quitting.
#include <gtest/gtest.h>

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

TEST(JobAction, RetryAskedWhileTheLastRunFinishesWaitsForIt) {
    CoreFixture f;
    const JobPtr job = f.add_job(JobStatus::cancelled);
    job->run_active = true; // the run's finished handling is still going
    job_action(f.core, job->id, "retry");
    EXPECT_TRUE(f.engine.retried().empty()) << "retried before the run was over";
    job->run_active = false;
    f.core.wait_for_helpers();
    EXPECT_EQ(f.engine.retried(), (std::vector<std::uint64_t>{job->id}));

    // A job that is still running is handed to the engine at once (which refuses it).
    const JobPtr running = f.add_job(JobStatus::running);
    running->run_active = true;
    job_action(f.core, running->id, "retry");
    EXPECT_EQ(f.engine.retried(), (std::vector<std::uint64_t>{job->id, running->id}));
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
    quit(f.core);
    for (const JobPtr& j : {a, b, c}) {
        EXPECT_TRUE(j->cancel.load());
        EXPECT_FALSE(j->paused.load());
    }
    ASSERT_TRUE(f.host.wait_for_exit());
    EXPECT_EQ(f.host.exit_codes(), std::vector<int>{0});
}

} // namespace
} // namespace kestrin::testing
