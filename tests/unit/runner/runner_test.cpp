// A job's life on its thread: the queue, the final status, small and large files, a move's
// clean-up, cancel, pause, retry, and what happens when a thread cannot start or a worker
// breaks down.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>

#include "engine/copy_file.hpp"
#include "engine/figures.hpp"
#include "engine/snapshot.hpp"
#include "engine/workers.hpp"
#include "engine_fixture.hpp"

namespace kestrin::test {
namespace {

// 16 MiB: files from this size on are copied one at a time on the job's thread. Written out
// rather than taken from the engine, so that a wrong constant there fails here.
constexpr std::uint64_t LARGE_FROM = 16ull * 1024 * 1024;

class RunnerTest : public EngineTest {
protected:
    // Copy calls per source path, from the fake's log.
    std::map<std::string, int> copies_per_source() const {
        std::map<std::string, int> count;
        for (const FsCall& call : fs.calls()) {
            if (call.op == FsOp::copy_file) {
                ++count[call.path];
            }
        }
        return count;
    }
};

TEST(FinishJob, FinalStatusTable) {
    struct Case {
        const char* why;
        bool cancel;
        bool ok;
        std::vector<FileState> states;
        std::uint64_t instant;
        bool error;
        JobStatus want;
    };
    using S = FileState;
    const Case cases[] = {
        {"cancel wins over everything", true, true, {S::done}, 0, false, JobStatus::cancelled},
        {"cancel with a failed plan", true, false, {}, 0, true, JobStatus::cancelled},
        {"nothing done and a job error", false, true, {S::skipped}, 0, true, JobStatus::failed},
        {"nothing done and a failed file",
         false,
         true,
         {S::failed, S::pending},
         0,
         false,
         JobStatus::failed},
        {"one done, one failed", false, true, {S::done, S::failed}, 0, true, JobStatus::done},
        {"an instant move counts as done", false, true, {S::failed}, 1, false, JobStatus::done},
        {"everything skipped, no errors",
         false,
         true,
         {S::skipped, S::skipped},
         0,
         false,
         JobStatus::done},
        {"nothing to do", false, true, {}, 0, false, JobStatus::done},
        {"plan failed", false, false, {}, 0, false, JobStatus::failed},
        {"plan failed after some files", false, false, {S::done}, 0, false, JobStatus::failed},
    };
    for (const Case& c : cases) {
        auto job = std::make_shared<Job>();
        auto files = std::make_shared<FileList>();
        for (const FileState s : c.states) {
            FileItemPtr item = make_file_item(PlanEntry{"C:\\a", "D:\\a", "a", 1});
            item->state.store(s);
            files->push_back(item);
        }
        install_files(*job, files);
        job->cancel.store(c.cancel);
        job->instant.store(c.instant);
        if (c.error) {
            add_error(*job, "trouble");
        }
        set_status(*job, JobStatus::running);
        finish_job(*job, c.ok);
        EXPECT_EQ(job_status(*job), c.want) << c.why;
        EXPECT_EQ(job_phase(*job), JobPhase::end) << c.why;
    }
}

TEST(WorkerCount, FollowsThreadsFilesAndTheCap) {
    struct Case {
        std::uint64_t threads;
        std::size_t small;
        std::size_t want;
    };
    const Case cases[] = {{1, 500, 1}, {8, 3, 3}, {32, 100, 16}, {40, 100, 16},
                          {0, 50, 1},  {2, 1, 1}, {16, 16, 16},  {6, 100, 6}};
    for (const Case& c : cases) {
        EXPECT_EQ(worker_count(c.threads, c.small), c.want) << c.threads << " " << c.small;
    }
}

TEST_F(RunnerTest, QueueWaitEndsWithForce) {
    fs.add_file("C:\\src\\a.txt", "a");
    host.hold.store(true);
    JobPtr job = make_job(Op::copy, {"C:\\src\\a.txt"}, "D:\\dst");
    ASSERT_TRUE(start_job(job, host));
    ASSERT_TRUE(eventually([&] { return host.job_thread() != std::thread::id(); }));
    EXPECT_EQ(job_status(*job), JobStatus::queued);
    EXPECT_EQ(job_phase(*job), JobPhase::queue);
    job->force.store(true); // no notify: the wait sees it at its next check
    wait_run_over(job);
    EXPECT_EQ(job_status(*job), JobStatus::done);
    EXPECT_EQ(fs.content("D:\\dst\\a.txt"), "a");
}

TEST_F(RunnerTest, CancelInTheQueueEndsCancelledWithoutScanning) {
    fs.add_file("C:\\src\\a.txt", "a");
    host.hold.store(true);
    JobPtr job = make_job(Op::copy, {"C:\\src\\a.txt"}, "D:\\dst");
    ASSERT_TRUE(start_job(job, host));
    ASSERT_TRUE(eventually([&] { return host.job_thread() != std::thread::id(); }));
    job->cancel.store(true);
    notify_job(*job);
    wait_run_over(job);
    EXPECT_EQ(job_status(*job), JobStatus::cancelled);
    EXPECT_EQ(job_phase(*job), JobPhase::end);
    EXPECT_EQ(host.finished_phases(), (std::vector<JobPhase>{JobPhase::end}));
    EXPECT_EQ(host.finished_statuses(), (std::vector<JobStatus>{JobStatus::cancelled}));
    EXPECT_EQ(job->scanned.load(), 0u);
    EXPECT_FALSE(fs.exists("D:\\dst"));
}

TEST_F(RunnerTest, SmallFilesGoToWorkersAndLargeOnesFollowOnTheJobThread) {
    const std::uint64_t large = LARGE_FROM; // exactly 16 MiB counts as large
    fs.set_chunk_size(1 << 20);
    fs.add_file("C:\\src\\s1", Generated{1000, 1});
    fs.add_file("C:\\src\\s2", Generated{LARGE_FROM - 1, 2});
    fs.add_file("C:\\src\\s3", Generated{3000, 3});
    fs.add_file("C:\\src\\big", Generated{large, 4});

    std::mutex mutex;
    std::map<std::string, std::thread::id> copied_on;
    std::vector<std::string> order;
    std::set<std::string> small_done_before_large;
    fs.on_every_chunk([&](const ChunkEvent& e) {
        if (e.chunk != 0) {
            return;
        }
        std::lock_guard lock(mutex);
        const std::string name = e.from.substr(e.from.rfind('\\') + 1);
        copied_on[name] = std::this_thread::get_id();
        order.push_back(name);
    });
    JobPtr job = make_job(Op::copy, {"C:\\src"}, "D:\\dst", Conflict::ask, false, 8);
    run(job);
    EXPECT_EQ(job_status(*job), JobStatus::done);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order.back(), "big");
    EXPECT_EQ(copied_on["big"], host.job_thread());
    for (const char* s : {"s1", "s2", "s3"}) {
        EXPECT_NE(copied_on[s], host.job_thread()) << s;
    }
    EXPECT_EQ(fs.size_of("D:\\dst\\src\\big"), large);
    for (const auto& [source, n] : copies_per_source()) {
        EXPECT_EQ(n, 1) << source;
    }
}

TEST_F(RunnerTest, ManyWorkersCopyEveryFileExactlyOnce) {
    for (int d = 0; d < 4; ++d) {
        for (int f = 0; f < 60; ++f) {
            fs.add_file("C:\\tree\\d" + std::to_string(d) + "\\f" + std::to_string(f),
                        Generated{static_cast<std::uint64_t>(100 + f * 37),
                                  static_cast<std::uint32_t>(d * 100 + f)});
        }
    }
    JobPtr job = make_job(Op::copy, {"C:\\tree"}, "D:\\out", Conflict::ask, true, 16);
    run(job);
    EXPECT_EQ(job_status(*job), JobStatus::done);
    EXPECT_TRUE(ended_cleanly(*job));
    const std::map<std::string, int> copies = copies_per_source();
    EXPECT_EQ(copies.size(), 240u);
    for (const auto& [source, n] : copies) {
        EXPECT_EQ(n, 1) << source;
    }
    EXPECT_EQ(fs.files_below("D:\\out\\tree"), fs.files_below("C:\\tree"));
    for (const std::string& rel : fs.files_below("C:\\tree")) {
        EXPECT_EQ(fs.content("D:\\out\\tree\\" + rel), fs.content("C:\\tree\\" + rel)) << rel;
    }
    const JobSnapshot snap = snapshot(*job);
    EXPECT_EQ(snap.done_files, 240u);
    EXPECT_EQ(snap.done_bytes, snap.total_bytes);
}

TEST_F(RunnerTest, MoveRemovesEmptiedFoldersDeepestFirstAndKeepsTheOneWithAFailure) {
    fs.add_file("C:\\m\\a\\b\\c\\deep.txt", "deep");
    fs.add_file("C:\\m\\a\\mid.txt", "mid");
    fs.add_file("C:\\m\\keep\\stuck.txt", "stuck");
    fs.add_file("C:\\m\\top.txt", "top");
    fs.fail(FsOp::copy_file, "C:\\m\\keep\\stuck.txt", win_error::sharing_violation);
    JobPtr job = make_job(Op::move, {"C:\\m"}, "D:\\moved");
    run(job);
    EXPECT_EQ(job_status(*job), JobStatus::done); // files were moved
    EXPECT_FALSE(ended_cleanly(*job));
    EXPECT_EQ(state_of(*job, "m\\keep\\stuck.txt"), FileState::failed);
    EXPECT_EQ(fs.content("D:\\moved\\m\\a\\b\\c\\deep.txt"), "deep");
    EXPECT_FALSE(fs.exists("C:\\m\\a"));
    EXPECT_TRUE(fs.exists("C:\\m\\keep\\stuck.txt"));
    EXPECT_TRUE(fs.exists("C:\\m")); // still holds the folder with the failed file

    std::vector<std::string> removed;
    for (const FsCall& call : fs.calls()) {
        if (call.op == FsOp::remove_folder) {
            removed.push_back(call.path);
        }
    }
    auto pos = [&](std::string_view tail) {
        return std::find_if(removed.begin(), removed.end(),
                            [&](const std::string& p) { return p.ends_with(tail); }) -
               removed.begin();
    };
    EXPECT_LT(pos("m\\a\\b\\c"), pos("m\\a\\b"));
    EXPECT_LT(pos("m\\a\\b"), pos("m\\a"));
    EXPECT_LT(pos("m\\a"), pos("C:\\m"));
    EXPECT_LT(pos("m\\keep"), pos("C:\\m"));
    EXPECT_EQ(job_phase(*job), JobPhase::end);
}

TEST_F(RunnerTest, CancelDuringTheCopyLeavesInFlightAndUnclaimedFilesPending) {
    fs.set_chunk_size(100);
    for (int i = 0; i < 40; ++i) {
        fs.add_file("C:\\src\\f" + std::to_string(100 + i),
                    Generated{1000, static_cast<std::uint32_t>(i)});
    }
    fs.add_file("C:\\src\\large", Generated{LARGE_FROM + 1, 99});
    JobPtr job;
    // The first file to start cancels the job after its third chunk; every other file that
    // starts meanwhile holds at its first chunk until then, so all eight workers are in flight.
    std::atomic<bool> trigger_taken{false};
    std::atomic<bool> cancelled{false};
    fs.on_every_chunk([&](const ChunkEvent& e) {
        if (e.chunk == 1 && trigger_taken.exchange(true)) {
            ASSERT_TRUE(eventually([&] { return cancelled.load(); }));
        } else if (e.chunk == 3 && !cancelled.load()) {
            job->cancel.store(true);
            notify_job(*job);
            cancelled.store(true);
        }
    });
    job = make_job(Op::copy, {"C:\\src"}, "D:\\dst", Conflict::ask, false, 8);
    run(job);
    EXPECT_EQ(job_status(*job), JobStatus::cancelled);
    EXPECT_LE(copies_per_source().size(), 8u);
    // Whether the job thread still turned to the large file cannot be seen from here: the
    // copy of a cancelled job returns before it touches any file (pinned by the copy's own
    // test), so the log is the same either way. That large files come after the small ones is
    // pinned above.
    for (const FileItemPtr& item : *job_files(*job)) {
        EXPECT_EQ(item->state.load(), FileState::pending) << item->name;
        EXPECT_EQ(item->done.load(), 0u) << item->name;
    }
    EXPECT_TRUE(fs.names_in("D:\\dst\\src").empty()); // partial targets are gone
}

TEST_F(RunnerTest, PauseHoldsTheCopyAndFreezesTheFiguresUntilResume) {
    fs.set_chunk_size(100);
    fs.add_file("C:\\src\\a.bin", Generated{1000, 1});
    JobPtr job;
    std::atomic<bool> paused_inside{false};
    // A tick while the copy runs (100 bytes written), then the pause two chunks later.
    fs.on_chunk("C:\\src\\a.bin", 2, [&](const ChunkEvent&) { sample_speed(*job, 0.25); });
    fs.on_chunk("C:\\src\\a.bin", 4, [&](const ChunkEvent&) {
        job->paused.store(true);
        paused_inside.store(true);
    });
    job = make_job(Op::copy, {"C:\\src\\a.bin"}, "D:\\dst");
    ASSERT_TRUE(start_job(job, host));
    ASSERT_TRUE(eventually([&] { return paused_inside.load(); }));
    ASSERT_TRUE(eventually([&] {
        const FileItem* item = item_named(*job, "a.bin");
        return item != nullptr && item->done.load() == 400;
    }));
    double expected = 400.0; // 100 bytes in a quarter second
    for (int tick = 1; tick <= 5; ++tick) {
        sample_speed(*job, 0.25);
        expected *= 0.4;
        std::lock_guard lock(job->stats_lock);
        EXPECT_DOUBLE_EQ(job->stats.speed, expected) << tick;
        EXPECT_DOUBLE_EQ(job->stats.elapsed, 0.25) << tick;
        EXPECT_EQ(job->stats.peak, 0.0) << tick;
    }
    const JobSnapshot held = snapshot(*job);
    EXPECT_EQ(held.status, "paused");
    EXPECT_EQ(held.speed, 0.0);
    EXPECT_EQ(held.eta, -1.0);
    EXPECT_EQ(held.done_bytes, 400u);
    EXPECT_EQ(held.current.size(), 1u);
    EXPECT_EQ(job_status(*job), JobStatus::running);
    EXPECT_EQ(item_named(*job, "a.bin")->done.load(), 400u); // the copy stands still

    job->paused.store(false);
    notify_job(*job);
    wait_run_over(job);
    EXPECT_EQ(job_status(*job), JobStatus::done);
    EXPECT_EQ(fs.content("D:\\dst\\a.bin"), fs.content("C:\\src\\a.bin"));
}

TEST_F(RunnerTest, RetryCopiesOnlyTheFailedFilesWithoutPlanningAgain) {
    fs.add_file("C:\\src\\ok.txt", "ok");
    fs.add_file("C:\\src\\bad.txt", "bad");
    fs.fail(FsOp::copy_file, "C:\\src\\bad.txt", win_error::sharing_violation, 1);
    JobPtr job = make_job(Op::copy, {"C:\\src"}, "D:\\dst");
    run(job);
    ASSERT_EQ(job_status(*job), JobStatus::done);
    ASSERT_EQ(state_of(*job, "src\\bad.txt"), FileState::failed);
    add_error(*job, "left from the first run");
    job->cancel.store(true); // a retry clears cancel and pause
    job->paused.store(true);

    fs.clear_calls();
    ASSERT_TRUE(retry_failed(job, host));
    wait_run_over(job);
    EXPECT_EQ(job_status(*job), JobStatus::done);
    EXPECT_TRUE(ended_cleanly(*job));
    EXPECT_EQ(fs.content("D:\\dst\\src\\bad.txt"), "bad");
    EXPECT_TRUE(job_errors(*job).empty());
    const std::map<std::string, int> copies = copies_per_source();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies.begin()->first.ends_with("bad.txt"));
    for (const FsCall& call : fs.calls()) {
        EXPECT_NE(call.op, FsOp::list_folder) << "no scan on a rerun";
    }
    EXPECT_EQ(host.finished(), 2);
}

TEST_F(RunnerTest, RetryAfterAFailedPlanPlansAgain) {
    fs.add_file("C:\\src\\a.txt", "a");
    fs.fail(FsOp::create_folder, "D:\\dst", win_error::access_denied);
    JobPtr job = make_job(Op::copy, {"C:\\src\\a.txt"}, "D:\\dst");
    run(job);
    ASSERT_EQ(job_status(*job), JobStatus::failed);
    ASSERT_EQ(job_errors(*job).size(), 1u);
    EXPECT_TRUE(job_errors(*job)[0].starts_with("Can't create the destination folder: "));
    EXPECT_FALSE(job->planned.load());

    fs.clear_faults();
    ASSERT_TRUE(retry_failed(job, host));
    wait_run_over(job);
    EXPECT_EQ(job_status(*job), JobStatus::done);
    EXPECT_EQ(fs.content("D:\\dst\\a.txt"), "a");
}

TEST_F(RunnerTest, RetryIsRefusedUntilTheRunHasEnded) {
    fs.add_file("C:\\src\\a.txt", "a");
    fs.fail(FsOp::copy_file, "C:\\src\\a.txt", win_error::access_denied, 1);
    host.hold.store(true);
    JobPtr job = make_job(Op::copy, {"C:\\src\\a.txt"}, "D:\\dst");
    EXPECT_FALSE(retry_failed(job, host)); // never started: queued, not ended

    // While the first run is finishing (its status is final, job_finished runs), a retry
    // must not start a second thread on the job.
    std::atomic<int> refused{0};
    host.on_finished = [&](const JobPtr& j) {
        if (!retry_failed(j, host)) {
            refused.fetch_add(1);
        }
    };
    ASSERT_TRUE(start_job(job, host));
    EXPECT_FALSE(start_job(job, host)); // one run at a time
    ASSERT_TRUE(eventually([&] { return host.job_thread() != std::thread::id(); }));
    EXPECT_FALSE(retry_failed(job, host)); // waiting in the queue
    host.hold.store(false);
    wait_run_over(job);
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(host.finished(), 1);
    EXPECT_EQ(state_of(*job, "a.txt"), FileState::failed);
    host.on_finished = nullptr;

    // Two retries at the same moment: exactly one starts a run. The rerun is held in the
    // queue, so it cannot end before both retries have been asked.
    host.hold.store(true);
    std::atomic<int> started{0};
    std::thread a([&] { started += retry_failed(job, host) ? 1 : 0; });
    std::thread b([&] { started += retry_failed(job, host) ? 1 : 0; });
    a.join();
    b.join();
    EXPECT_EQ(job_status(*job), JobStatus::queued);
    host.hold.store(false);
    wait_run_over(job);
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(host.finished(), 2);
    EXPECT_EQ(job_status(*job), JobStatus::done);
    EXPECT_EQ(fs.content("D:\\dst\\a.txt"), "a");
}

// A program that must not end while a run's thread still runs keeps the thread (its launcher
// answers an empty one) and joins it. The run goes as with a detached thread, for a start and
// a rerun alike, and once the thread is joined it holds nothing of the job any more.
TEST_F(RunnerTest, ALauncherMayKeepTheRunsThreadForItsOwnerToJoin) {
    fs.add_file("C:\\src\\a.txt", "a");
    JobPtr job = make_job(Op::copy, {"C:\\src\\a.txt"}, "D:\\dst");
    std::vector<std::thread> kept;
    const ThreadLauncher keep = [&kept](std::function<void()> body) {
        kept.emplace_back(std::move(body));
        return std::thread();
    };
    const bool started = start_job(job, host, keep);
    wait_run_over(job);
    const bool rerun = retry_failed(job, host, keep);
    wait_run_over(job);
    for (std::thread& thread : kept) {
        thread.join(); // each run has ended: the flag is cleared in its thread's last steps
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(rerun);
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_EQ(host.finished(), 2);
    EXPECT_EQ(job_status(*job), JobStatus::done);
    EXPECT_EQ(fs.content("D:\\dst\\a.txt"), "a");
    EXPECT_EQ(job.use_count(), 1);
}

TEST_F(RunnerTest, AJobThreadThatCannotStartEndsTheJobFailed) {
    fs.add_file("C:\\src\\a.txt", "a");
    JobPtr job = make_job(Op::copy, {"C:\\src\\a.txt"}, "D:\\dst");
    const ThreadLauncher refuse = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    EXPECT_FALSE(start_job(job, host, refuse));
    // Handled on the calling thread before start_job returned.
    EXPECT_EQ(host.finished(), 1);
    EXPECT_EQ(job_status(*job), JobStatus::failed);
    EXPECT_EQ(job_phase(*job), JobPhase::end);
    ASSERT_EQ(job_errors(*job).size(), 1u);
    EXPECT_TRUE(job_errors(*job)[0].starts_with("Couldn't start the transfer: "));
    EXPECT_FALSE(job->run_active.load());

    // The job can be retried once threads can start again.
    ASSERT_TRUE(retry_failed(job, host));
    wait_run_over(job);
    EXPECT_EQ(job_status(*job), JobStatus::done);
    EXPECT_EQ(fs.content("D:\\dst\\a.txt"), "a");
}

TEST_F(RunnerTest, AWorkerThatThrowsEndsTheJobFailedAfterTheOthersFinish) {
    for (int i = 0; i < 12; ++i) {
        fs.add_file("C:\\src\\f" + std::to_string(10 + i),
                    Generated{3000, static_cast<std::uint32_t>(i)});
    }
    fs.on_chunk("C:\\src\\f13", 1, [](const ChunkEvent&) { throw std::runtime_error("boom"); });
    JobPtr job = make_job(Op::copy, {"C:\\src"}, "D:\\dst", Conflict::ask, false, 4);
    run(job);
    EXPECT_EQ(job_status(*job), JobStatus::failed);
    EXPECT_EQ(job_phase(*job), JobPhase::end);
    EXPECT_EQ(host.finished(), 1);
    const std::vector<std::string> errors = job_errors(*job);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("boom"), std::string::npos) << errors[0];
    for (int i = 0; i < 12; ++i) {
        const std::string name = "src\\f" + std::to_string(10 + i);
        if (i != 3) {
            EXPECT_EQ(state_of(*job, name), FileState::done) << name;
        }
    }
    // The broken file is not left in flight: it failed, so a retry takes it up again.
    const FileItem* broken = item_named(*job, "src\\f13");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->state.load(), FileState::failed);
    EXPECT_EQ(item_error(*broken), "The copy stopped unexpectedly: boom");
    EXPECT_EQ(broken->done.load(), 0u);
    EXPECT_TRUE(snapshot(*job).current.empty());
}

TEST_F(RunnerTest, ALargeFileWhoseCopyThrowsEndsFailedAndTheJobFailed) {
    fs.add_file("C:\\src\\big.bin", Generated{LARGE_FROM, 5});
    fs.on_chunk("C:\\src\\big.bin", 1, [](const ChunkEvent&) { throw std::runtime_error("boom"); });
    JobPtr job = make_job(Op::copy, {"C:\\src\\big.bin"}, "D:\\dst");
    run(job);
    EXPECT_EQ(job_status(*job), JobStatus::failed);
    EXPECT_EQ(job_phase(*job), JobPhase::end);
    EXPECT_EQ(job_errors(*job),
              (std::vector<std::string>{"The transfer stopped unexpectedly: boom"}));
    const FileItem* big = item_named(*job, "big.bin");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->state.load(), FileState::failed);
    EXPECT_EQ(item_error(*big), "The copy stopped unexpectedly: boom");
    EXPECT_TRUE(snapshot(*job).current.empty());
}

TEST_F(RunnerTest, WorkersThatCannotStartLeaveTheListToThoseThatDid) {
    struct Case {
        int refuse_from; // launches from this one on are refused
        FileState after;
    };
    for (const Case c : {Case{1, FileState::done}, Case{0, FileState::pending}}) {
        SCOPED_TRACE(c.refuse_from);
        fs.erase("D:\\dst");
        fs.add_folder("D:\\dst");
        auto files = std::make_shared<FileList>();
        std::vector<std::size_t> all;
        for (int i = 0; i < 20; ++i) {
            const std::string name = "f" + std::to_string(10 + i);
            fs.add_file("C:\\src\\" + name, Generated{500, static_cast<std::uint32_t>(i)});
            all.push_back(files->size());
            files->push_back(
                make_file_item(PlanEntry{"C:\\src\\" + name, "D:\\dst\\" + name, name, 500, true}));
        }
        JobPtr job = make_job(Op::copy, {"C:\\src"}, "D:\\dst");
        install_files(*job, files);
        set_status(*job, JobStatus::running);

        int launched = 0;
        const ThreadLauncher launcher = [&](std::function<void()> body) -> std::thread {
            if (launched++ >= c.refuse_from) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            return std::thread(std::move(body));
        };
        const std::optional<std::string> failure =
            run_workers(8, *job, host, *files, all, launcher);
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->starts_with("Couldn't start a copy worker")) << *failure;
        for (const FileItemPtr& item : *files) {
            EXPECT_EQ(item->state.load(), c.after) << item->name;
        }
    }
}

} // namespace
} // namespace kestrin::test
