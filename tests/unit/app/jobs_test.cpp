// Creating jobs, the per-volume queue rule, and what a finished job leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <thread>

#include "app/commands.hpp"
#include "app/events.hpp"
#include "app/jobs.hpp"
#include "app_fakes.hpp"
#include "records/data_files.hpp"
#include "records/history_json.hpp"
#include "support/fake_file_system.hpp"
#include "support/fake_system.hpp"

namespace kestrin::testing {
namespace {

// Whether another thread finds `lock` taken at this moment: true inside a write that runs
// under it, whatever the other threads are doing.
bool taken_elsewhere(std::mutex& lock) {
    bool free = false;
    std::thread([&] {
        if (lock.try_lock()) {
            free = true;
            lock.unlock();
        }
    }).join();
    return !free;
}

TEST(StartTransfer, RefusalsAndTrimming) {
    struct Case {
        std::vector<std::string> sources;
        std::string dest;
        std::string error; // empty: a job is created with `job_dest`
        std::string job_dest;
    };
    const Case cases[] = {
        {{}, "", std::string(NO_SOURCES_TEXT), ""},
        {{}, "D:\\x", std::string(NO_SOURCES_TEXT), ""},
        {{"C:\\a"}, "   ", std::string(NO_DEST_TEXT), ""},
        {{"C:\\a"}, "\u3000\u00a0\t", std::string(NO_DEST_TEXT), ""},
        {{"C:\\a"}, " D:\\Backup ", "", "D:\\Backup"},
        {{"C:\\a"}, "\u3000D:\\Backup\u00a0", "", "D:\\Backup"},
        {{" C:\\a "}, "D:\\x", "", "D:\\x"}, // sources are not trimmed
    };
    for (const Case& c : cases) {
        CoreFixture f;
        StartResult r =
            start_transfer(f.core, c.sources, c.dest, Op::copy, std::nullopt, std::nullopt);
        if (!c.error.empty()) {
            ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.dest;
            EXPECT_EQ(std::get<std::string>(r), c.error);
            EXPECT_TRUE(f.listed_ids().empty());
            EXPECT_TRUE(f.stores.settings_writes().empty());
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::uint64_t>(r)) << c.dest;
        EXPECT_EQ(std::get<std::uint64_t>(r), 1u);
        const JobPtr job = find_job(f.core, 1);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->dest, c.job_dest);
        EXPECT_EQ(job->sources, c.sources);
        EXPECT_EQ(job->origin, "app");
        EXPECT_EQ(f.core.settings.recent, std::vector<std::string>{c.job_dest});
        EXPECT_EQ(f.stores.settings_writes().back().recent, std::vector<std::string>{c.job_dest});
        EXPECT_EQ(f.engine.started(), std::vector<std::uint64_t>{1});
        EXPECT_TRUE(f.core.jobs_dirty.load());
    }
}

TEST(CreateJob, IdsRiseAndAreNeverReused) {
    CoreFixture f;
    EXPECT_EQ(create_job(f.core, {"C:\\a"}, "D:\\", Op::copy, "app", 255, 2), 1u);
    EXPECT_EQ(create_job(f.core, {"C:\\a"}, "D:\\", Op::copy, "app", 255, 2), 2u);
    {
        std::lock_guard lock(f.core.jobs_lock);
        for (const JobPtr& j : f.core.jobs) {
            set_status(*j, JobStatus::done);
        }
    }
    clear_finished(f.core);
    EXPECT_EQ(create_job(f.core, {"C:\\a"}, "D:\\", Op::copy, "paste", 255, 2), 3u);
    EXPECT_EQ(f.listed_ids(), std::vector<std::uint64_t>{3});
}

TEST(CreateJob, OpenChoicesComeFromTheSettingsOfTheMoment) {
    Settings s;
    s.conflict = Conflict::rename;
    s.verify = true;
    s.threads = 4;
    CoreFixture f(s);
    create_job(f.core, {"C:\\a"}, "D:\\", Op::move, "menu", CONFLICT_NOT_GIVEN, VERIFY_NOT_GIVEN);
    create_job(f.core, {"C:\\a"}, "D:\\", Op::copy, "app",
               static_cast<std::uint8_t>(Conflict::skip), 0);
    Settings later = f.core.settings;
    later.conflict = Conflict::overwrite;
    later.verify = false;
    f.core.settings = later; // a later change touches no existing job

    const JobPtr first = find_job(f.core, 1);
    const JobPtr second = find_job(f.core, 2);
    EXPECT_EQ(first->conflict, Conflict::rename);
    EXPECT_TRUE(first->verify);
    EXPECT_EQ(first->threads, 4u);
    EXPECT_EQ(first->op, Op::move);
    EXPECT_EQ(second->conflict, Conflict::skip);
    EXPECT_FALSE(second->verify);
}

TEST(CreateJob, RecentDestinationsIgnoreAsciiCaseOnlyAndKeepSix) {
    struct Case {
        std::vector<std::string> recent;
        std::string dest;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {{"E:\\1", "d:\\backup", "E:\\2", "E:\\3", "E:\\4", "E:\\5"},
         "D:\\Backup",
         {"D:\\Backup", "E:\\1", "E:\\2", "E:\\3", "E:\\4", "E:\\5"}},
        {{"E:\\1", "E:\\2", "E:\\3", "E:\\4", "E:\\5", "E:\\6"},
         "F:\\new",
         {"F:\\new", "E:\\1", "E:\\2", "E:\\3", "E:\\4", "E:\\5"}},
        // Non-ASCII letters must match exactly.
        {{"D:\\\u00c9t\u00e9"}, "D:\\\u00e9t\u00e9", {"D:\\\u00e9t\u00e9", "D:\\\u00c9t\u00e9"}},
        // Both duplicates go, whatever their case.
        {{"d:\\X", "E:\\1", "D:\\x"}, "D:\\X", {"D:\\X", "E:\\1"}},
        // A stored list longer than six is cut back to six.
        {{"1", "2", "3", "4", "5", "6", "7", "8"}, "9", {"9", "1", "2", "3", "4", "5"}},
    };
    for (const Case& c : cases) {
        Settings s;
        s.recent = c.recent;
        CoreFixture f(s);
        create_job(f.core, {"C:\\a"}, c.dest, Op::copy, "app", 255, 2);
        EXPECT_EQ(f.core.settings.recent, c.expect) << c.dest;
        EXPECT_EQ(f.stores.settings_writes().back().recent, c.expect);
    }
}

TEST(CreateJob, RecentEntryIsTheDestinationAsText) {
    CoreFixture f;
    // A lone surrogate kept in WTF-8 is shown as U+FFFD in the recent list.
    const std::string dest = "D:\\a\xed\xa0\x80";
    create_job(f.core, {"C:\\a"}, dest, Op::copy, "app", 255, 2);
    EXPECT_EQ(f.core.settings.recent, std::vector<std::string>{"D:\\a\xef\xbf\xbd"});
    EXPECT_EQ(find_job(f.core, 1)->dest, dest);
}

TEST(MustWait, QueueRuleAcrossJobsOnOneVolume) {
    for (bool queue : {true, false}) {
        Settings s;
        s.queue_same_drive = queue;
        CoreFixture f(s);
        const JobPtr j1 = f.add_job(JobStatus::running, "D:\\dst", {"C:\\src"});
        const JobPtr j2 = f.add_job(JobStatus::queued, "D:\\dst", {"E:\\src"});
        const JobPtr j3 = f.add_job(JobStatus::queued, "F:\\dst", {"E:\\src"});
        const JobPtr j4 = f.add_job(JobStatus::queued, "G:\\dst", {"H:\\src"});
        EXPECT_FALSE(f.core.must_wait(*j1));
        EXPECT_EQ(f.core.must_wait(*j2), queue); // shares D: with job 1
        EXPECT_EQ(f.core.must_wait(*j3), queue); // shares E: with job 2, itself waiting
        EXPECT_FALSE(f.core.must_wait(*j4));

        // Older jobs that ended block nobody.
        set_status(*j1, JobStatus::done);
        set_status(*j2, JobStatus::failed);
        EXPECT_FALSE(f.core.must_wait(*j2));
        EXPECT_FALSE(f.core.must_wait(*j3));
    }
}

TEST(MustWait, OnlyOlderListedJobsBlock) {
    CoreFixture f;
    const JobPtr j1 = f.add_job(JobStatus::queued, "D:\\a", {"C:\\x"});
    const JobPtr j2 = f.add_job(JobStatus::running, "D:\\b", {"C:\\y"});
    EXPECT_FALSE(f.core.must_wait(*j1)); // the newer running job does not block the older one
    EXPECT_TRUE(f.core.must_wait(*j2));
    {
        std::lock_guard lock(f.core.jobs_lock);
        f.core.jobs.erase(f.core.jobs.begin()); // removed from the list: blocks nobody
    }
    EXPECT_FALSE(f.core.must_wait(*j2));
}

JobSnapshot finished(std::uint64_t id, std::string status, std::uint64_t done_files,
                     std::uint64_t instant, std::uint64_t failed) {
    JobSnapshot s;
    s.id = id;
    s.status = std::move(status);
    s.done_files = done_files;
    s.instant = instant;
    s.failed = failed;
    return s;
}

TEST(JobFinished, HistoryEntryFromTheSnapshot) {
    CoreFixture f;
    const JobPtr job = f.add_job(JobStatus::done);
    JobSnapshot s = finished(job->id, "done", 3, 2, 1);
    s.op = Op::move;
    s.src_label = "Photos";
    s.dest = "D:\\out";
    s.done_bytes = 12345;
    s.elapsed = 2.5;
    s.avg = 4938.0;
    s.speed = 99.0; // the last speed is not what the history keeps
    s.peak = 8000.5;
    f.engine.script(s);
    f.now = 1700000123;

    f.core.job_finished(job);

    const HistoryEntry expect{1700000123, "move", "Photos", "D:\\out", 12345, 5,
                              1,          2.5,    4938.0,   8000.5,    "done"};
    ASSERT_EQ(f.core.history.size(), 1u);
    EXPECT_EQ(f.core.history[0], expect);
    ASSERT_EQ(f.stores.history_writes().size(), 1u);
    EXPECT_EQ(f.stores.history_writes()[0], History{expect});
    EXPECT_TRUE(f.core.jobs_dirty.load());
}

TEST(JobFinished, EmptyJobsLeaveNoEntry) {
    struct Case {
        JobSnapshot snap;
        bool entry;
    };
    const Case cases[] = {
        {finished(1, "cancelled", 0, 0, 0), false},
        {finished(1, "failed", 0, 0, 0), false}, // a planning error
        {finished(1, "cancelled", 3, 0, 0), true},
        {finished(1, "done", 0, 2, 0), true}, // two folders moved whole by a rename
        {finished(1, "done", 0, 0, 2), true},
    };
    for (const Case& c : cases) {
        CoreFixture f;
        const JobPtr job = f.add_job(JobStatus::done);
        f.engine.script(c.snap);
        f.core.job_finished(job);
        EXPECT_EQ(f.core.history.size(), c.entry ? 1u : 0u) << c.snap.status;
        EXPECT_EQ(f.stores.history_writes().size(), c.entry ? 1u : 0u);
        if (c.entry) {
            EXPECT_EQ(f.core.history[0].files, c.snap.done_files + c.snap.instant);
            EXPECT_EQ(f.core.history[0].result, c.snap.status);
        }
    }
}

// A job that met errors outside its file list (a source it could not read, a folder it could
// not list or create) is not a clean success in the history either: each error counts as a
// failure beside its failed files, in an entry the reader of the file takes back unchanged.
TEST(JobFinished, JobErrorsCountAmongTheFailures) {
    struct Case {
        const char* name;
        JobSnapshot snap;
        std::vector<std::string> errors;
        std::uint64_t failed; // in the entry
    };
    const Case cases[] = {
        {"a source that could not be read",
         finished(1, "done", 3, 0, 0),
         {"C:\\src\\b.txt: Access is denied."},
         1},
        {"failed files and folders that could not be listed or created",
         finished(1, "done", 3, 1, 2),
         {"Can't read folder C:\\src\\x: Access is denied.",
          "Can't create folder D:\\out\\y: Access is denied.", "Skipped linked folder C:\\z"},
         5},
        {"a cancelled job", finished(1, "cancelled", 2, 0, 0), {"C:\\src\\b.txt: Busy."}, 1},
        {"a clean job", finished(1, "done", 3, 0, 0), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreFixture f;
        const JobPtr job = f.add_job(JobStatus::done);
        JobSnapshot snap = c.snap;
        snap.errors = c.errors;
        f.engine.script(snap);
        f.core.job_finished(job);
        ASSERT_EQ(f.core.history.size(), 1u);
        EXPECT_EQ(f.core.history[0].failed, c.failed);
        EXPECT_EQ(f.core.history[0].files, snap.done_files + snap.instant);
        ASSERT_EQ(f.stores.history_writes().size(), 1u);
        const ReadResult<History> back =
            parse_history(history_json(f.stores.history_writes()[0], json::Style::Pretty));
        ASSERT_TRUE(back) << back.error;
        EXPECT_EQ(*back.value, f.core.history);
    }

    // Nothing transferred and nothing failed: no entry, as for a plan that could not start,
    // even when every source went unread.
    CoreFixture f;
    const JobPtr job = f.add_job(JobStatus::failed);
    JobSnapshot snap = finished(1, "failed", 0, 0, 0);
    snap.errors = {"C:\\src\\a.txt: Access is denied."};
    f.engine.script(snap);
    f.core.job_finished(job);
    EXPECT_TRUE(f.core.history.empty());
}

// The history as start-up reads it from the file: at most the newest three hundred are held,
// and the next finished job writes three hundred.
TEST(JobFinished, HistoryKeepsTheNewestThreeHundred) {
    for (const std::uint64_t stored : {HISTORY_LIMIT, HISTORY_LIMIT + 50}) {
        SCOPED_TRACE(stored);
        History list;
        for (std::uint64_t i = 0; i < stored; ++i) {
            HistoryEntry e;
            e.time = 1000 - i; // newest first
            e.title = "old" + std::to_string(i);
            list.push_back(e);
        }
        test::FakeFileSystem fs;
        test::FakeSystem system;
        system.set_env("APPDATA", std::string(R"(C:\Users\Zoë\AppData\Roaming)"));
        write_history(fs, system, list);
        const History loaded = load_history(fs, system);
        ASSERT_EQ(loaded.size(), stored); // the file reads whole, whatever its length

        CoreFixture f({}, loaded);
        ASSERT_EQ(f.core.history.size(), HISTORY_LIMIT);
        EXPECT_EQ(f.core.history.front().title, "old0");
        EXPECT_EQ(f.core.history.back().title, "old299");

        const JobPtr job = f.add_job(JobStatus::done);
        f.engine.script(finished(job->id, "done", 1, 0, 0));
        f.core.job_finished(job);
        ASSERT_EQ(f.core.history.size(), HISTORY_LIMIT);
        EXPECT_EQ(f.core.history.front().time, f.now.load());
        EXPECT_EQ(f.core.history.back().title, "old298"); // "old299" pushed out
        ASSERT_EQ(f.stores.history_writes().size(), 1u);
        EXPECT_EQ(f.stores.history_writes().back().size(), HISTORY_LIMIT);
        EXPECT_EQ(f.stores.history_writes().back().back().title, "old298");
    }
}

// The sound goes by the outcome the history records: the job's own errors (a source it could
// not read, a linked folder passed over) are failures as failed files are.
TEST(JobFinished, SoundByOutcome) {
    struct Case {
        bool sound;
        std::string status;
        std::uint64_t failed;
        std::vector<std::string> errors;
        std::vector<std::uint32_t> beeps;
    };
    const Case cases[] = {
        {true, "done", 0, {}, {BEEP_INFORMATION}},
        {true, "done", 2, {}, {BEEP_ERROR}},
        {true, "done", 0, {"C:\\src\\b.txt: Access is denied."}, {BEEP_ERROR}},
        {true, "failed", 0, {}, {BEEP_ERROR}},
        {true, "cancelled", 4, {}, {}},
        {true, "cancelled", 0, {"Skipped linked folder C:\\src\\l"}, {}},
        {false, "done", 0, {}, {}},
        {false, "done", 0, {"Skipped linked folder C:\\src\\l"}, {}},
        {false, "failed", 1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status + " " + std::to_string(c.failed) + " failed, " +
                     std::to_string(c.errors.size()) + " errors, sound " +
                     (c.sound ? "on" : "off"));
        Settings s;
        s.sound = c.sound;
        CoreFixture f(s);
        const JobPtr job = f.add_job(JobStatus::done);
        JobSnapshot snap = finished(job->id, c.status, 1, 0, c.failed);
        snap.errors = c.errors;
        f.engine.script(snap);
        f.core.job_finished(job);
        EXPECT_EQ(f.shell.beeps(), c.beeps);
    }
}

TEST(JobFinished, AfterActionWaitsForTheLastJob) {
    CoreFixture f;
    const JobPtr a = f.add_job(JobStatus::running);
    const JobPtr b = f.add_job(JobStatus::running);
    bootstrap(f.core);
    f.core.after = "shutdown";

    set_status(*a, JobStatus::done);
    f.core.job_finished(a);
    EXPECT_TRUE(f.shell.actions().empty());
    EXPECT_TRUE(f.host.events_named("after").empty());
    EXPECT_EQ(f.core.after, "shutdown");

    set_status(*b, JobStatus::done);
    f.core.job_finished(b);
    EXPECT_EQ(f.shell.actions(), std::vector<std::string>{"shutdown"});
    EXPECT_EQ(f.host.events_named("after"), (std::vector<EmittedEvent>{{"after", "\"none\""}}));
    EXPECT_EQ(f.core.after, "none");
}

TEST(JobFinished, AnyCancelledJobDropsTheAction) {
    CoreFixture f;
    f.add_job(JobStatus::cancelled); // an old job never dismissed
    const JobPtr b = f.add_job(JobStatus::done);
    f.core.after = "sleep";
    f.core.job_finished(b);
    EXPECT_TRUE(f.shell.actions().empty());
    EXPECT_EQ(f.core.after, "none");
    // The page was not ready: its bootstrap reply carries the action put back to "none" (the
    // held "after" event gives way to it).
    const BootstrapReply r = bootstrap(f.core);
    EXPECT_EQ(r.after, "none");
    EXPECT_TRUE(r.intents.empty());
}

TEST(JobFinished, NothingArmedTellsThePageNothing) {
    CoreFixture f;
    bootstrap(f.core);
    const JobPtr b = f.add_job(JobStatus::done);
    f.core.job_finished(b);
    EXPECT_TRUE(f.host.events_named("after").empty());
    EXPECT_TRUE(f.shell.actions().empty());
}

TEST(JobFinished, JobsEndingTogetherTakeTheActionOnce) {
    for (int round = 0; round < 50; ++round) {
        CoreFixture f;
        std::vector<JobPtr> jobs;
        for (int i = 0; i < 4; ++i) {
            jobs.push_back(f.add_job(JobStatus::done));
        }
        f.core.after = "shutdown";
        std::vector<std::thread> threads;
        for (const JobPtr& j : jobs) {
            threads.emplace_back([&f, j] { f.core.job_finished(j); });
        }
        for (auto& t : threads) {
            t.join();
        }
        EXPECT_EQ(f.shell.actions(), std::vector<std::string>{"shutdown"});
        EXPECT_EQ(f.core.history.size(), 0u);
        EXPECT_TRUE(f.stores.history_writes().empty());
    }
}

TEST(JobFinished, HistoryWritesOfJobsEndingTogetherHoldEveryEntry) {
    CoreFixture f;
    // Every write goes through one temporary file, so each must run under the history lock.
    std::atomic<int> unguarded{0};
    f.stores.during_history_write = [&] {
        if (!taken_elsewhere(f.core.history_lock)) {
            unguarded.fetch_add(1);
        }
    };
    std::vector<JobPtr> jobs;
    for (int i = 0; i < 6; ++i) {
        jobs.push_back(f.add_job(JobStatus::done));
        f.engine.script(finished(jobs.back()->id, "done", 1, 0, 0));
    }
    std::vector<std::thread> threads;
    for (const JobPtr& j : jobs) {
        threads.emplace_back([&f, j] { f.core.job_finished(j); });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(unguarded.load(), 0);
    EXPECT_FALSE(f.stores.overlapped());
    EXPECT_EQ(f.stores.history_writes().size(), jobs.size());
    EXPECT_EQ(f.stores.history_writes().back().size(), jobs.size());
}

// The auto-hide watcher, with its delay shortened to nothing.
TEST(FinishWatcher, HidesTheWindowAfterACleanHandOver) {
    CoreFixture f;
    const JobPtr job = f.add_job(JobStatus::done);
    f.core.auto_hide = true;
    f.core.jobs_dirty = false;
    f.core.job_finished(job);
    f.core.wait_for_helpers();
    EXPECT_EQ(f.host.hides(), 1);
    EXPECT_TRUE(f.listed_ids().empty());
    EXPECT_FALSE(f.core.auto_hide.load());
    EXPECT_TRUE(f.core.jobs_dirty.load());
}

TEST(FinishWatcher, ConditionsThatKeepTheWindow) {
    struct Case {
        const char* what;
        bool auto_hide;
        JobStatus second;
        bool job_error;
        bool window_exists;
        bool cleared;
        int hides;
    };
    const Case cases[] = {
        {"all clean", true, JobStatus::done, false, true, true, 1},
        {"user kept the window", false, JobStatus::done, false, true, false, 0},
        {"a job still runs", true, JobStatus::running, false, true, false, 0},
        {"a job was cancelled", true, JobStatus::cancelled, false, true, false, 0},
        {"a job has an error", true, JobStatus::done, true, true, false, 0},
        {"no window", true, JobStatus::done, false, false, true, 0},
    };
    for (const Case& c : cases) {
        CoreFixture f;
        f.add_job(JobStatus::done);
        const JobPtr second = f.add_job(c.second);
        if (c.job_error) {
            add_error(*second, "Access is denied.");
        }
        f.core.auto_hide = c.auto_hide;
        f.host.window_exists = c.window_exists;
        finish_watcher(f.core);
        EXPECT_EQ(f.listed_ids().empty(), c.cleared) << c.what;
        EXPECT_EQ(f.host.hides(), c.hides) << c.what;
    }
}

TEST(JobFinished, NoWatcherWithoutAutoCloseOrArming) {
    for (bool auto_close : {false, true}) {
        Settings s;
        s.auto_close = auto_close;
        CoreFixture f(s);
        const JobPtr job = f.add_job(JobStatus::done);
        f.core.auto_hide = !auto_close; // exactly one of the two conditions is missing
        f.core.job_finished(job);
        f.core.wait_for_helpers();
        EXPECT_EQ(f.listed_ids(), std::vector<std::uint64_t>{job->id});
        EXPECT_EQ(f.host.hides(), 0);
    }
}

} // namespace
} // namespace kestrin::testing

namespace kestrin::testing {
namespace {

// Jobs created from several threads while their own threads ask the queue rule: every id is
// handed out once, every job is listed, and each job waits exactly for the older unfinished
// jobs on its volume.
TEST(CreateJob, ConcurrentCreatorsAndQueueQuestions) {
    CoreFixture f;
    // Every settings write goes through one temporary file: each runs under the settings lock.
    std::atomic<int> unguarded{0};
    f.stores.during_settings_write = [&] {
        if (!taken_elsewhere(f.core.settings_lock)) {
            unguarded.fetch_add(1);
        }
    };
    std::atomic<int> waits_checked{0};
    f.engine.on_start = [&](const JobPtr& job, JobHost& host) {
        // Asked from the creating thread here, as a job thread would right after its start.
        (void)host.must_wait(*job);
        waits_checked.fetch_add(1);
    };
    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&f, t] {
            for (int i = 0; i < PER_THREAD; ++i) {
                const std::string dest = (t % 2 == 0 ? "D:\\" : "E:\\") + std::to_string(i);
                create_job(f.core, {"C:\\src"}, dest, Op::copy, "app", 255, 2);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::vector<std::uint64_t> ids = f.listed_ids();
    std::sort(ids.begin(), ids.end());
    std::vector<std::uint64_t> expect(THREADS * PER_THREAD);
    std::iota(expect.begin(), expect.end(), 1);
    EXPECT_EQ(ids, expect);
    EXPECT_EQ(waits_checked.load(), THREADS * PER_THREAD);
    EXPECT_LE(f.core.settings.recent.size(), RECENT_LIMIT);
    EXPECT_EQ(f.stores.settings_writes().size(), std::size_t{THREADS * PER_THREAD});
    EXPECT_EQ(unguarded.load(), 0);
    EXPECT_FALSE(f.stores.overlapped());

    // Every job shares C: with job 1, which is still queued: all but job 1 wait.
    for (std::uint64_t id : expect) {
        EXPECT_EQ(f.core.must_wait(*find_job(f.core, id)), id != 1) << id;
    }
}

} // namespace
} // namespace kestrin::testing
