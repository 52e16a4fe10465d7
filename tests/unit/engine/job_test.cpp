/*
 * Exercises the job model: the thread count chosen per drive kind, and what new_job stores and
 * derives (canonical paths, volume roots, source and destination drive chips, automatic threads).
 * It also covers display names, the rule for a clean end, answers and wake-ups, and turning plan
 * entries into file items. Jobs come from EngineFixture, whose fake volumes decide drive types;
 * make_job is its shorthand for building a job with a few arguments. Status is written with
 * set_status and read with job_status. Answers written with set_answer are read back under
 * answer_lock and wake_lock.
 */
#include "engine/job.hpp"

#include <gtest/gtest.h>

#include "engine_fixture.hpp"

namespace kestrin {
namespace {

using test::EngineFixture;
using test::FakeDrive;

// Optical and spinning drives get one thread, sd and usb two, and network eight. Every other kind
// listed, unknown included, gets six.
TEST(JobModel, ThreadsForKind) {
    struct Case {
        DriveKind kind;
        std::uint64_t threads;
    };
    const Case cases[] = {
        {DriveKind::cd, 1},      {DriveKind::hdd, 1},     {DriveKind::sd, 2},
        {DriveKind::usb, 2},     {DriveKind::network, 8}, {DriveKind::ssd, 6},
        {DriveKind::nvme, 6},    {DriveKind::ram, 6},     {DriveKind::virtual_disk, 6},
        {DriveKind::unknown, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(drive_kind_name(c.kind)));
        EXPECT_EQ(threads_for_kind(c.kind), c.threads);
    }
}

TEST(JobModel, NewJobStartsQueuedWithEveryFieldAtItsInitialValue) {
    EngineFixture f;
    // Arguments in order: context, id, op, sources, destination, origin label, conflict policy,
    // verify, threads. An explicit thread count is stored as given.
    const JobPtr job = new_job(f.context(), 7, Op::move, {"C:\\a", "C:\\b"}, "C:\\dst", "paste",
                               Conflict::newer, true, 3);
    EXPECT_EQ(job->id, 7u);
    EXPECT_EQ(job->op, Op::move);
    EXPECT_EQ(job->origin, "paste");
    EXPECT_EQ(job->conflict, Conflict::newer);
    EXPECT_TRUE(job->verify);
    EXPECT_EQ(job->threads, 3u);
    EXPECT_EQ(job_status(*job), JobStatus::queued);
    EXPECT_EQ(job_phase(*job), JobPhase::queue);
    EXPECT_TRUE(job_files(*job)->empty());
    // The three progress counters are summed so that one assertion checks that all of them start
    // at zero.
    EXPECT_EQ(job->scanned.load() + job->scanned_bytes.load() + job->instant.load(), 0u);
    EXPECT_FALSE(job->planned || job->paused || job->cancel || job->force);
    EXPECT_FALSE(job->prompt.has_value());
    EXPECT_FALSE(job->answer.has_value());
    EXPECT_TRUE(job->errors.empty());
    EXPECT_EQ(job->wake_seq, 0u);
    // Two sources on the destination's volume: one root.
    EXPECT_EQ(job->volume_roots, std::vector<std::string>{"C:\\"});
}

TEST(JobModel, VolumeRootsAndDriveChips) {
    EngineFixture f;
    {
        // With no sources, the destination's volume is the only root, and the source chip stays
        // empty with an unknown kind.
        const JobPtr job = f.make_job(Op::copy, {}, "D:\\dst");
        EXPECT_EQ(job->volume_roots, std::vector<std::string>{"D:\\"});
        EXPECT_EQ(job->src_drive.root, "");
        EXPECT_EQ(job->src_drive.kind, DriveKind::unknown);
        EXPECT_EQ(job->dst_drive.root, "D:\\");
        EXPECT_EQ(job->dst_drive.letter, "D");
    }
    {
        const JobPtr job = f.make_job(Op::copy, {"E:\\a", "c:\\b", "E:\\c"}, "D:\\dst");
        EXPECT_EQ(job->volume_roots, (std::vector<std::string>{"D:\\", "E:\\", "C:\\"}));
        EXPECT_EQ(job->src_drive.root, "E:\\");
    }
    {
        // An extended-length source names the same volume as the plain destination.
        const JobPtr job = f.make_job(Op::move, {"\\\\?\\D:\\a\\b"}, "D:\\dst");
        EXPECT_EQ(job->volume_roots, std::vector<std::string>{"D:\\"});
    }
}

// The fake drive types map to kinds, and the job takes the lower thread count of the two drives.
// cdrom with remote gives 1, fixed with removable gives 2 (the unopenable removable reads as usb),
// two fixed give 6, and two remote give 8.
TEST(JobModel, AutomaticThreadsTakeTheSlowerDrive) {
    struct Case {
        std::uint32_t src_type;
        std::uint32_t dst_type;
        std::optional<std::vector<std::uint8_t>> src_descriptor;
        std::uint64_t threads;
    };
    const Case cases[] = {
        {drive_type::cdrom, drive_type::remote, std::nullopt, 1},
        {drive_type::fixed, drive_type::removable, std::nullopt, 2},
        {drive_type::fixed, drive_type::fixed, std::nullopt, 6},
        {drive_type::remote, drive_type::remote, std::nullopt, 8},
    };
    for (const Case& c : cases) {
        // Each row gets its own fixture, so that drives F: and G: added by one row do not carry
        // into the next.
        EngineFixture f;
        FakeDrive src;
        src.root = "F:\\";
        src.type = c.src_type;
        FakeDrive dst;
        dst.root = "G:\\";
        dst.type = c.dst_type;
        dst.storage.opened = false; // a removable device that cannot be opened reads usb
        f.volumes.add_drive(src);
        f.volumes.add_drive(dst);
        const JobPtr job = f.make_job(Op::copy, {"F:\\x"}, "G:\\y");
        EXPECT_EQ(job->threads, c.threads);
    }
    EngineFixture f;
    // A thread count passed explicitly skips the automatic choice.
    const JobPtr big =
        new_job(f.context(), 1, Op::copy, {"C:\\a"}, "D:\\b", "app", Conflict::ask, false, 40);
    EXPECT_EQ(big->threads, 40u); // stored unchanged; the copy phase caps it
}

TEST(JobModel, PathsAreMadeCanonicalButShownAsGiven) {
    EngineFixture f;
    f.fs.set_current_folder("C:\\work");
    // sources and dest keep the user's text for display, while source_paths and dest_path hold
    // canonical forms. The relative source resolves against the fake current folder C:\work.
    const JobPtr job = f.make_job(Op::copy, {"C:/data/./a.txt", "rel\\b"}, "D:/backup/x/..");
    EXPECT_EQ(job->sources, (std::vector<std::string>{"C:/data/./a.txt", "rel\\b"}));
    EXPECT_EQ(job->dest, "D:/backup/x/..");
    EXPECT_EQ(job->source_paths, (std::vector<std::string>{"C:\\data\\a.txt", "C:\\work\\rel\\b"}));
    EXPECT_EQ(job->dest_path, "D:\\backup");
}

// A drive or share root is shown whole. Any other path shows its last component, with a trailing
// separator ignored.
TEST(JobModel, DisplayName) {
    EXPECT_EQ(display_name("D:\\"), "D:\\");
    EXPECT_EQ(display_name("C:\\Data\\report.txt"), "report.txt");
    EXPECT_EQ(display_name("C:\\Data\\Photos\\"), "Photos");
    EXPECT_EQ(display_name("\\\\srv\\share\\"), "\\\\srv\\share\\");
    // A lone surrogate (WTF-8) is shown as the replacement character.
    EXPECT_EQ(display_name("C:\\x\\a\xED\xA0\x80"), "a\xEF\xBF\xBD");
}

// A job ends cleanly only with status done, no recorded error and no file in the failed state. A
// done job with no files counts as clean; a cancelled job does not.
TEST(JobModel, EndedCleanly) {
    EngineFixture f;
    const JobPtr job = f.make_job(Op::copy, {"C:\\a"}, "D:\\b");
    // install_items attaches the entries to the job as file items and returns them, so the test
    // can set their states directly.
    auto items = test::install_items(*job, {PlanEntry{"C:\\a", "D:\\b\\a", "a", 1}});
    items[0]->state = FileState::done;

    EXPECT_FALSE(ended_cleanly(*job)); // still queued
    set_status(*job, JobStatus::done);
    EXPECT_TRUE(ended_cleanly(*job));
    add_error(*job, "Skipped linked folder C:\\a\\l");
    EXPECT_FALSE(ended_cleanly(*job)); // every file done, but an error

    const JobPtr failed_file = f.make_job(Op::copy, {"C:\\a"}, "D:\\b");
    auto items2 = test::install_items(*failed_file, {PlanEntry{"C:\\a", "D:\\b\\a", "a", 1}});
    items2[0]->state = FileState::failed;
    set_status(*failed_file, JobStatus::done);
    EXPECT_FALSE(ended_cleanly(*failed_file));

    const JobPtr cancelled = f.make_job(Op::copy, {}, "D:\\b");
    set_status(*cancelled, JobStatus::cancelled);
    EXPECT_FALSE(ended_cleanly(*cancelled));

    const JobPtr empty = f.make_job(Op::copy, {}, "D:\\b");
    set_status(*empty, JobStatus::done);
    EXPECT_TRUE(ended_cleanly(*empty));
}

// Two answers arrive before any is taken, and the second overwrites the first instead of waiting
// behind it. wake_seq also moves off zero, so a waiter knows to look again.
TEST(JobModel, ALaterAnswerReplacesOneNotTakenAndWakesWaiters) {
    EngineFixture f;
    const JobPtr job = f.make_job(Op::copy, {}, "D:\\b");
    set_answer(*job, "continue");
    set_answer(*job, "cancel");
    {
        std::lock_guard lock(job->answer_lock);
        EXPECT_EQ(job->answer, "cancel");
    }
    std::lock_guard lock(job->wake_lock);
    EXPECT_NE(job->wake_seq, 0u);
}

TEST(JobModel, PlanEntriesBecomePendingOrSkippedItems) {
    // An entry that is not excluded becomes a pending item with no bytes done and no error, and it
    // carries the entry's cross_volume and overwrite flags. Once the entry is marked excluded, its
    // item starts as skipped.
    PlanEntry e{"C:\\a", "D:\\a", "a", 5, true, true, false};
    const FileItemPtr item = make_file_item(e);
    EXPECT_EQ(item->state.load(), FileState::pending);
    EXPECT_TRUE(item->cross_volume);
    EXPECT_TRUE(item->overwrite);
    EXPECT_EQ(item->done.load(), 0u);
    EXPECT_FALSE(item_error(*item).has_value());
    e.excluded = true;
    EXPECT_EQ(make_file_item(e)->state.load(), FileState::skipped);
}

} // namespace
} // namespace kestrin
