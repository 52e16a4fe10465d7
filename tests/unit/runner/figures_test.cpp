// Live figures: speed samples with a controlled tick interval, the snapshot's values and the
// file list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/figures.hpp"
#include "engine/job.hpp"
#include "engine/snapshot.hpp"

namespace kestrin::test {
namespace {

// One file item for job_with to build; the defaults give a pending, same-volume item of size 0
// with no progress and no error.
struct ItemSpec {
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t done = 0;
    FileState state = FileState::pending;
    bool cross_volume = false;
    std::optional<std::string> error = std::nullopt;
};

// Builds a job holding one file item per spec, with the source under C:\src and the destination
// under D:\dst. Each item's done counter and state are written straight in. The status is set last
// and defaults to running, the only status in which sample_speed changes the figures.
JobPtr job_with(const std::vector<ItemSpec>& specs, JobStatus status = JobStatus::running) {
    auto job = std::make_shared<Job>();
    auto files = std::make_shared<FileList>();
    for (const ItemSpec& s : specs) {
        PlanEntry e;
        e.src = "C:\\src\\" + s.name;
        e.dst = "D:\\dst\\" + s.name;
        e.name = s.name;
        e.size = s.size;
        e.cross_volume = s.cross_volume;
        FileItemPtr item = make_file_item(e);
        // Stored after make_file_item, so the spec's progress and state replace whatever the new
        // item starts with.
        item->done.store(s.done);
        item->state.store(s.state);
        // The error is set only when the spec carries one; items without one keep what
        // make_file_item gave them.
        if (s.error) {
            set_item_error(*item, s.error);
        }
        files->push_back(item);
    }
    install_files(*job, files);
    set_status(*job, status);
    return job;
}

// Writes an item's done counter directly, as a copy in progress would. The index is not checked,
// so it must lie inside the job's file list.
void set_done(const Job& job, std::size_t index, std::uint64_t done) {
    (*job_files(job))[index]->done.store(done);
}

// Copies the stats under stats_lock, so each assertion reads one consistent set of figures.
JobStats stats_of(const Job& job) {
    std::lock_guard lock(job.stats_lock);
    return job.stats;
}

// Tick 1: 10,000,000 bytes over 0.25 s gives 40,000,000 B/s, taken as it is. Tick 2 gains another
// 10 MB, so the 0.7 old / 0.3 new blend stays at 40 MB/s. Tick 3 gains nothing, so the instant
// speed is 0 and the blend falls to 28 MB/s. Elapsed adds each interval: 3 × 0.25 = 0.75.
TEST(SampleSpeed, FirstTickTakesTheInstantSpeedThenSmooths) {
    JobPtr job = job_with({{"a", 100'000'000, 10'000'000, FileState::active}});
    sample_speed(*job, 0.25);
    EXPECT_DOUBLE_EQ(stats_of(*job).speed, 40'000'000.0); // 10 MB in 0.25 s, not smoothed from 0
    set_done(*job, 0, 20'000'000);
    sample_speed(*job, 0.25);
    EXPECT_DOUBLE_EQ(stats_of(*job).speed, 0.7 * 40'000'000.0 + 0.3 * 40'000'000.0);
    set_done(*job, 0, 20'000'000);
    sample_speed(*job, 0.25);
    EXPECT_DOUBLE_EQ(stats_of(*job).speed, 0.7 * 40'000'000.0);
    EXPECT_DOUBLE_EQ(stats_of(*job).elapsed, 0.75);
}

// A zero interval is raised to a floor of 0.001 s, so 5 bytes reads as 5000 B/s. When the byte sum
// falls (800 then 0), the instant speed counts as 0, so 1600 decays to 1120. last_bytes follows
// the lower sum, so later gains are measured from 0.
TEST(SampleSpeed, ZeroIntervalDividesByTheFloorAndFallingSumsCountAsNoProgress) {
    JobPtr job = job_with({{"a", 1000, 5, FileState::active}});
    sample_speed(*job, 0.0);
    EXPECT_DOUBLE_EQ(stats_of(*job).speed, 5.0 / 0.001);

    JobPtr falling = job_with({{"a", 1000, 800, FileState::active}});
    sample_speed(*falling, 0.5); // speed 1600
    set_done(*falling, 0, 0);    // the file restarted
    sample_speed(*falling, 0.5);
    EXPECT_DOUBLE_EQ(stats_of(*falling).speed, 0.7 * 1600.0); // instant 0, never negative
    EXPECT_EQ(stats_of(*falling).last_bytes, 0u);
}

// The items give 120 bytes. Item a counts only up to its size of 100, though 500 bytes are done.
// The skipped item b is left out, and the done item c adds its 20.
TEST(SampleSpeed, SkippedItemsAndBytesBeyondTheSizeDoNotCount) {
    JobPtr job = job_with({{"a", 100, 500, FileState::active},
                           {"b", 1000, 1000, FileState::skipped},
                           {"c", 50, 20, FileState::done}});
    sample_speed(*job, 1.0);
    EXPECT_EQ(stats_of(*job).last_bytes, 120u);
}

// Ticks 1 to 4 bring elapsed to exactly 1.0 s and peak stays 0. Peak is first recorded at 1.25 s,
// so the first second must be passed, not just reached.
TEST(SampleSpeed, PeakWaitsForTheFirstSecondOfRunningTime) {
    JobPtr job = job_with({{"a", 1'000'000, 0, FileState::active}});
    std::uint64_t done = 0;
    for (int tick = 1; tick <= 4; ++tick) { // 1.0 s of running time
        done += 100'000;
        set_done(*job, 0, done);
        sample_speed(*job, 0.25);
        EXPECT_EQ(stats_of(*job).peak, 0.0) << "tick " << tick;
    }
    done += 100'000;
    set_done(*job, 0, done);
    sample_speed(*job, 0.25); // 1.25 s
    EXPECT_DOUBLE_EQ(stats_of(*job).peak, stats_of(*job).speed);
    EXPECT_GT(stats_of(*job).peak, 0.0);
    const double peak = stats_of(*job).peak;
    // A tick with no new bytes lowers the speed, but peak only ever rises to a higher speed.
    sample_speed(*job, 0.25); // nothing gained: the speed drops, the peak stays
    EXPECT_DOUBLE_EQ(stats_of(*job).peak, peak);
}

// Six ticks of 250,000 bytes per 0.25 s give about 1,000,000 B/s. While paused, each tick
// multiplies speed by 0.4, to about 64,000 after three ticks. Elapsed and peak hold still.
TEST(SampleSpeed, PauseDecaysTheSpeedAndFreezesElapsedAndPeak) {
    JobPtr job = job_with({{"a", 10'000'000, 0, FileState::active}});
    for (int tick = 1; tick <= 6; ++tick) {
        set_done(*job, 0, static_cast<std::uint64_t>(tick) * 250'000);
        sample_speed(*job, 0.25);
    }
    const JobStats before = stats_of(*job);
    ASSERT_GT(before.speed, 0.0);
    job->paused.store(true);
    set_done(*job, 0, 2'000'000); // bytes that arrive while paused do not make speed
    double expected = before.speed;
    for (int tick = 1; tick <= 3; ++tick) {
        sample_speed(*job, 0.25);
        expected *= 0.4;
        EXPECT_DOUBLE_EQ(stats_of(*job).speed, expected) << "tick " << tick;
        EXPECT_DOUBLE_EQ(stats_of(*job).elapsed, before.elapsed);
        EXPECT_DOUBLE_EQ(stats_of(*job).peak, before.peak);
    }
    // last_bytes keeps tracking the sum while paused. The 2,000,000 bytes that arrived during the
    // pause are absorbed here and never count as speed later.
    EXPECT_EQ(stats_of(*job).last_bytes, 2'000'000u);

    // Resuming measures from the sum seen while paused.
    job->paused.store(false);
    set_done(*job, 0, 2'100'000);
    sample_speed(*job, 0.5);
    // 100,000 bytes over 0.5 s is 200,000 B/s. Blended with the decayed speed, that gives about
    // 0.7 × 64,000 + 0.3 × 200,000 = 104,800.
    EXPECT_DOUBLE_EQ(stats_of(*job).speed, 0.7 * expected + 0.3 * (100'000 / 0.5));
    EXPECT_DOUBLE_EQ(stats_of(*job).elapsed, before.elapsed + 0.5);
}

// The return value is true for every status that has not ended (queued, scanning, waiting,
// running) and false for done, cancelled and failed. Only running moves speed, elapsed or hist.
TEST(SampleSpeed, OnlyARunningJobChangesAndTheAnswerTellsWhetherItEnded) {
    struct Case {
        JobStatus status;
        bool active;
    };
    const Case cases[] = {
        {JobStatus::queued, true},  {JobStatus::scanning, true}, {JobStatus::waiting, true},
        {JobStatus::running, true}, {JobStatus::done, false},    {JobStatus::cancelled, false},
        {JobStatus::failed, false},
    };
    for (const Case& c : cases) {
        JobPtr job = job_with({{"a", 1000, 400, FileState::active}}, c.status);
        EXPECT_EQ(sample_speed(*job, 0.5), c.active) << job_status_name(c.status);
        const JobStats s = stats_of(*job);
        if (c.status == JobStatus::running) {
            EXPECT_GT(s.speed, 0.0);
            // One 0.5 s tick completes exactly one half-second hist sample.
            EXPECT_EQ(s.hist.size(), 1u);
        } else {
            EXPECT_EQ(s.speed, 0.0) << job_status_name(c.status);
            EXPECT_EQ(s.elapsed, 0.0) << job_status_name(c.status);
            EXPECT_TRUE(s.hist.empty()) << job_status_name(c.status);
        }
    }
}

// The added bytes grow by one each tick, so every half-second sample differs from its neighbours.
// Without that, the check that the front changed could pass or fail by coincidence.
TEST(SampleSpeed, HistTakesOneSampleEachHalfSecondAndKeepsTheLastMinute) {
    JobPtr job = job_with({{"a", 1ULL << 40, 0, FileState::active}});
    std::uint64_t done = 0;
    for (int tick = 1; tick <= 240; ++tick) { // 60 s at 250 ms
        done += 1000 + static_cast<std::uint64_t>(tick);
        set_done(*job, 0, done);
        sample_speed(*job, 0.25);
    }
    JobStats s = stats_of(*job);
    // 240 ticks of 0.25 s make 60 s, which is 120 samples at two per second.
    ASSERT_EQ(s.hist.size(), 120u); // one minute of half-second samples
    const float first = s.hist.front();
    const float second = s.hist[1];
    for (int tick = 1; tick <= 2; ++tick) {
        done += 5000;
        set_done(*job, 0, done);
        sample_speed(*job, 0.25);
    }
    s = stats_of(*job);
    ASSERT_EQ(s.hist.size(), 120u); // the 121st sample dropped the first
    EXPECT_NE(s.hist.front(), first);
    // Two more ticks make one more sample, which pushes out the oldest. The former second sample
    // is now at the front.
    EXPECT_EQ(s.hist.front(), second);
    // The newest sample is the current smoothed speed, narrowed to float.
    EXPECT_EQ(s.hist.back(), static_cast<float>(s.speed));
}

// Pausing renames only scanning and running, both to "paused". Every other status keeps its own
// name.
TEST(Snapshot, StatusNameFollowsStatusAndPause) {
    struct Case {
        JobStatus status;
        const char* clear;
        const char* paused;
    };
    const Case cases[] = {
        {JobStatus::queued, "queued", "queued"},
        {JobStatus::scanning, "scanning", "paused"},
        {JobStatus::waiting, "waiting", "waiting"},
        {JobStatus::running, "running", "paused"},
        {JobStatus::done, "done", "done"},
        {JobStatus::cancelled, "cancelled", "cancelled"},
        {JobStatus::failed, "failed", "failed"},
    };
    for (const Case& c : cases) {
        JobPtr job = job_with({}, c.status);
        EXPECT_EQ(snapshot(*job).status, c.clear);
        job->paused.store(true);
        EXPECT_EQ(snapshot(*job).status, c.paused);
    }
}

// Speed and time left are shown only for a running, unpaused job whose speed is strictly above 1
// B/s. Otherwise speed reads 0 and the time left is -1. Examples: 600 bytes left at 200 B/s gives
// 3 s; at 1.5 B/s gives 400 s; at exactly 1 B/s gives -1.
TEST(Snapshot, SpeedAndTimeLeftOnlyWhileRunningAboveOneBytePerSecond) {
    struct Case {
        const char* why;
        JobStatus status;
        bool paused;
        double speed;
        double want_speed;
        double want_eta;
    };
    // 1000 bytes in all, 400 done: 600 left.
    const Case cases[] = {
        {"running", JobStatus::running, false, 200.0, 200.0, 3.0},
        {"running at 1 B/s", JobStatus::running, false, 1.0, 1.0, -1.0},
        {"running just above 1 B/s", JobStatus::running, false, 1.5, 1.5, 400.0},
        {"paused", JobStatus::running, true, 200.0, 0.0, -1.0},
        {"waiting", JobStatus::waiting, false, 200.0, 0.0, -1.0},
        {"done", JobStatus::done, false, 200.0, 0.0, -1.0},
    };
    for (const Case& c : cases) {
        JobPtr job = job_with({{"a", 1000, 400, FileState::active}}, c.status);
        job->paused.store(c.paused);
        {
            std::lock_guard lock(job->stats_lock);
            job->stats.speed = c.speed;
        }
        const JobSnapshot snap = snapshot(*job);
        EXPECT_DOUBLE_EQ(snap.speed, c.want_speed) << c.why;
        EXPECT_DOUBLE_EQ(snap.eta, c.want_eta) << c.why;
    }
}

// The average is done bytes over elapsed, and it needs more than 0.2 s of elapsed. At 0.2 s it
// reads 0; at 0.25 s, 500 / 0.25 = 2000.
TEST(Snapshot, AverageWaitsForAFifthOfASecondAndEndedJobsKeepTheirFigures) {
    JobPtr job = job_with({{"a", 1000, 500, FileState::active}});
    {
        std::lock_guard lock(job->stats_lock);
        job->stats.elapsed = 0.2;
        job->stats.peak = 900.0;
    }
    EXPECT_EQ(snapshot(*job).avg, 0.0);
    {
        std::lock_guard lock(job->stats_lock);
        job->stats.elapsed = 0.25;
    }
    EXPECT_DOUBLE_EQ(snapshot(*job).avg, 2000.0);

    // After the job ends, speed and time left drop out, but average, peak and elapsed are still
    // reported.
    set_status(*job, JobStatus::done);
    const JobSnapshot ended = snapshot(*job);
    EXPECT_EQ(ended.speed, 0.0);
    EXPECT_EQ(ended.eta, -1.0);
    EXPECT_DOUBLE_EQ(ended.avg, 2000.0);
    EXPECT_DOUBLE_EQ(ended.peak, 900.0);
    EXPECT_DOUBLE_EQ(ended.elapsed, 0.25);
}

// 12 items, of which the skipped one is left out of both totals: 11 files and 10 + 20 + 30 + 800 =
// 860 bytes. Done bytes are 20 + 100 (f0 capped) + 7 × 50 = 470.
TEST(Snapshot, CountsFilesByStateAndListsAtMostSixInFlight) {
    std::vector<ItemSpec> specs = {
        {"pending", 10, 0, FileState::pending},
        {"done", 20, 20, FileState::done},
        {"failed", 30, 0, FileState::failed},
        {"skipped", 1000, 1000, FileState::skipped},
    };
    for (int i = 0; i < 8; ++i) {
        const bool verifying = i == 1;
        // f0 reports 150 of 100 bytes, to show the cap in both done_bytes and its in-flight entry.
        specs.push_back({"f" + std::to_string(i), 100, i == 0 ? 150u : 50u,
                         verifying ? FileState::verifying : FileState::active});
    }
    JobPtr job = job_with(specs);
    const JobSnapshot snap = snapshot(*job);
    EXPECT_EQ(snap.total_files, 11u);
    EXPECT_EQ(snap.total_bytes, 860u);
    EXPECT_EQ(snap.done_bytes, 20u + 100u + 7u * 50u); // f0's done is capped at its size
    EXPECT_EQ(snap.done_files, 1u);
    EXPECT_EQ(snap.failed, 1u);
    EXPECT_EQ(snap.skipped, 1u);
    EXPECT_EQ(snap.pending, 1u);
    // Eight items are active or verifying, but only the first six in list order are listed.
    ASSERT_EQ(snap.current.size(), 6u);
    for (std::size_t i = 0; i < snap.current.size(); ++i) {
        EXPECT_EQ(snap.current[i].name, "f" + std::to_string(i));
    }
    // A verifying item is still in flight. Its flag is what tells it apart from an active one.
    EXPECT_EQ(snap.current[0], (CurrentFile{"f0", 100, 100, false}));
    EXPECT_TRUE(snap.current[1].verifying);
}

TEST(Snapshot, LabelsFolderAndInstantMode) {
    struct Case {
        std::vector<std::string> sources;
        const char* label;
        const char* folder;
    };
    // Expected results for each source list. No sources gives an empty label and folder. One file
    // gives its name and its parent folder. Several sources give the first name plus a count of
    // the others, with "C:\" as the folder. A drive root labels itself and has no folder.
    const Case cases[] = {
        {{}, "", ""},
        {{"C:\\Data\\report.txt"}, "report.txt", "C:\\Data"},
        {{"C:\\Photos", "C:\\x\\a.txt", "D:\\b"}, "Photos + 2 more", "C:\\"},
        {{"D:\\"}, "D:\\", ""},
    };
    for (const Case& c : cases) {
        JobPtr job = job_with({});
        job->sources = c.sources;
        const JobSnapshot snap = snapshot(*job);
        EXPECT_EQ(snap.src_label, c.label);
        EXPECT_EQ(snap.src_dir, c.folder);
    }

    struct ModeCase {
        const char* why;
        Op op;
        std::vector<ItemSpec> items;
        bool instant_mode;
    };
    // Instant mode holds only for a move in which no item that is not skipped crosses volumes,
    // including a move with no items. A copy never qualifies.
    const ModeCase modes[] = {
        {"move with no items", Op::move, {}, true},
        {"move on one volume", Op::move, {{"a", 1, 0, FileState::pending, false}}, true},
        {"move across volumes", Op::move, {{"a", 1, 0, FileState::pending, true}}, false},
        {"move whose only cross item is skipped",
         Op::move,
         {{"a", 1, 0, FileState::skipped, true}, {"b", 1, 0, FileState::done, false}},
         true},
        {"copy", Op::copy, {{"a", 1, 0, FileState::pending, false}}, false},
        {"copy with no items", Op::copy, {}, false},
    };
    for (const ModeCase& m : modes) {
        JobPtr job = job_with(m.items);
        job->op = m.op;
        EXPECT_EQ(snapshot(*job).instant_mode, m.instant_mode) << m.why;
    }
}

// Of 25 errors added, the snapshot carries only the first MAX_SNAPSHOT_ERRORS, 0 through 19, in
// the order added.
TEST(Snapshot, CarriesTheFirstTwentyErrorsThePromptAndEveryField) {
    JobPtr job = job_with({});
    for (int i = 0; i < 25; ++i) {
        add_error(*job, "error " + std::to_string(i));
    }
    {
        // The prompt is written under prompt_lock, the lock that guards it for the snapshot.
        std::lock_guard lock(job->prompt_lock);
        job->prompt = Prompt{"space", "t", "m", {Choice{"continue", "Copy anyway", "primary"}}};
    }
    job->id = 7;
    job->op = Op::move;
    job->origin = "paste";
    job->dest = "D:\\Backup";
    job->threads = 3;
    job->verify = true;
    job->instant.store(2);
    job->scanned.store(40);
    job->scanned_bytes.store(4096);
    job->dst_drive = DriveBrief{"D:\\", "D", "Backup", DriveKind::usb};
    set_phase(*job, JobPhase::scan);
    {
        std::lock_guard lock(job->stats_lock);
        job->stats.hist = {1.5f, 2.5f};
    }
    // Each field set above is expected to come through unchanged, including the raw hist samples.
    const JobSnapshot snap = snapshot(*job);
    ASSERT_EQ(snap.errors.size(), MAX_SNAPSHOT_ERRORS);
    EXPECT_EQ(snap.errors.front(), "error 0");
    EXPECT_EQ(snap.errors.back(), "error 19");
    ASSERT_TRUE(snap.prompt.has_value());
    EXPECT_EQ(snap.prompt->kind, "space");
    EXPECT_EQ(snap.id, 7u);
    EXPECT_EQ(snap.op, Op::move);
    EXPECT_EQ(snap.origin, "paste");
    EXPECT_EQ(snap.dest, "D:\\Backup");
    EXPECT_EQ(snap.threads, 3u);
    EXPECT_TRUE(snap.verify);
    EXPECT_EQ(snap.instant, 2u);
    EXPECT_EQ(snap.scanned, 40u);
    EXPECT_EQ(snap.scanned_bytes, 4096u);
    EXPECT_EQ(snap.dst, job->dst_drive);
    EXPECT_EQ(snap.phase, JobPhase::scan);
    EXPECT_EQ(snap.hist, (std::vector<float>{1.5f, 2.5f}));
}

// Failed items come first with their error text (f7, then f30). The rest follow in list order,
// skipped items included, with f7 not listed twice. A limit of 10 leaves 2 failed + 8 others.
TEST(ListFiles, FailedFirstThenTheRestInListOrderUpToTheLimit) {
    std::vector<ItemSpec> specs;
    for (int i = 0; i < 40; ++i) {
        const bool failed = i == 7 || i == 30;
        specs.push_back(
            {"f" + std::to_string(i), static_cast<std::uint64_t>(i), 0,
             failed ? FileState::failed : (i == 3 ? FileState::skipped : FileState::pending), false,
             failed ? std::optional<std::string>("Access denied.") : std::nullopt});
    }
    JobPtr job = job_with(specs);
    const std::vector<FileEntry> list = list_files(*job, 10);
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list[0], (FileEntry{"f7", 7, FileState::failed, "Access denied."}));
    EXPECT_EQ(list[1].name, "f30");
    const char* rest[] = {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f8"};
    for (std::size_t i = 0; i < std::size(rest); ++i) {
        EXPECT_EQ(list[2 + i].name, rest[i]);
        EXPECT_EQ(list[2 + i].error, std::nullopt);
    }
    EXPECT_EQ(list[5].state, FileState::skipped);
    // With FILE_LIST_LIMIT, all 40 items come back, so that limit is at least 40.
    EXPECT_EQ(list_files(*job, FILE_LIST_LIMIT).size(), 40u);
}

// A stored state value outside the enum is reported as pending rather than passed through.
TEST(ListFiles, AnUnknownStateReadsPending) {
    JobPtr job = job_with({{"odd", 5, 0, FileState::pending}});
    (*job_files(*job))[0]->state.store(static_cast<FileState>(9));
    EXPECT_EQ(file_entry(*(*job_files(*job))[0]).state, FileState::pending);
}

} // namespace
} // namespace kestrin::test
