// Sixteen workers copy while another thread pauses, resumes, skips and finally cancels, and a
// ticker thread takes snapshots and speed samples the whole time. Built for ThreadSanitizer;
// the checks at the end hold whatever the interleaving was.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "engine/copy_file.hpp"
#include "engine/figures.hpp"
#include "engine/snapshot.hpp"
#include "engine_fixture.hpp"

namespace kestrin::test {
namespace {

class RaceTest : public EngineTest {};

TEST_F(RaceTest, ControlsAndTickerAgainstSixteenWorkers) {
    // With 256-byte chunks, each file of 2048 to 2447 bytes takes 8 to 10 chunks, giving the
    // controls many points to land between.
    fs.set_chunk_size(256);
    constexpr int FILES = 400;
    for (int i = 0; i < FILES; ++i) {
        // The files are spread over eight subfolders, and each gets its own size and seed, so
        // their contents differ.
        fs.add_file("C:\\src\\d" + std::to_string(i % 8) + "\\f" + std::to_string(i),
                    Generated{2048 + static_cast<std::uint64_t>(i), static_cast<std::uint32_t>(i)});
    }
    std::atomic<int> chunks{0};
    // Counted atomically, because the callback runs on every worker thread.
    fs.on_every_chunk([&](const ChunkEvent&) { chunks.fetch_add(1); });
    JobPtr job = make_job(Op::copy, {"C:\\src"}, "D:\\dst", Conflict::ask, true, 16);

    std::atomic<bool> stop_ticker{false};
    // Reads the job concurrently with the workers and checks invariants that hold at any moment:
    // done bytes never exceed total bytes, and at most six files are listed as current.
    std::thread ticker([&] {
        while (!stop_ticker.load()) {
            sample_speed(*job, 0.25);
            const JobSnapshot snap = snapshot(*job);
            EXPECT_LE(snap.done_bytes, snap.total_bytes);
            EXPECT_LE(snap.current.size(), 6u);
            (void)list_files(*job, FILE_LIST_LIMIT);
            std::this_thread::yield();
        }
    });

    ASSERT_TRUE(start_job(job, host));
    // Waits for `more` further chunks, or for the run to end, so the test cannot hang if the job
    // finishes early.
    auto progressed = [&](int more) {
        const int target = chunks.load() + more;
        return eventually([&] { return chunks.load() >= target || !job->run_active.load(); });
    };
    ASSERT_TRUE(progressed(200));
    job->paused.store(true);
    notify_job(*job);
    skip_current(*job);
    job->paused.store(false);
    notify_job(*job);
    ASSERT_TRUE(progressed(200));
    job->paused.store(true);
    notify_job(*job);
    job->paused.store(false);
    notify_job(*job);
    skip_current(*job);
    ASSERT_TRUE(progressed(200));
    // Pause is cleared along with the cancel, so a paused job is woken and can see the cancel.
    job->cancel.store(true);
    job->paused.store(false);
    notify_job(*job);
    wait_run_over(job);
    // The ticker is stopped only after the run is over, so it keeps sampling through the end of
    // the job.
    stop_ticker.store(true);
    ticker.join();

    const JobStatus status = job_status(*job);
    // Either status is accepted, because the job may finish all its files before the cancel lands.
    EXPECT_TRUE(status == JobStatus::cancelled || status == JobStatus::done);
    std::map<std::string, int> copies;
    // Counting copy_file calls per source path shows whether two workers ever claimed the same
    // file.
    for (const FsCall& call : fs.calls()) {
        if (call.op == FsOp::copy_file) {
            ++copies[call.path];
        }
    }
    for (const auto& [source, n] : copies) {
        EXPECT_EQ(n, 1) << source; // every file was claimed by one worker only
    }
    // No file may end failed; any file that was not done must have its done bytes back at zero.
    for (const FileItemPtr& item : *job_files(*job)) {
        const FileState s = item->state.load();
        EXPECT_TRUE(s == FileState::done || s == FileState::pending || s == FileState::skipped)
            << item->name;
        if (s == FileState::done) {
            EXPECT_EQ(item->done.load(), item->size) << item->name;
            EXPECT_EQ(fs.content(item->dst), fs.content(item->src)) << item->name;
        } else {
            EXPECT_EQ(item->done.load(), 0u) << item->name;
        }
    }
    const JobSnapshot end = snapshot(*job);
    // Once the job has ended, speed reads zero and the remaining-time estimate reads -1.
    EXPECT_EQ(end.speed, 0.0);
    EXPECT_EQ(end.eta, -1.0);
}

} // namespace
} // namespace kestrin::test
