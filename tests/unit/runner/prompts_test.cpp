// The checks after the scan and their questions, answered the way the page answers them: from
// another thread, while the job waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/planner_checks.hpp"
#include "engine/snapshot.hpp"
#include "engine_fixture.hpp"

namespace kestrin::test {
namespace {

// Sizes in the tests are built from this 2^30-byte unit, yet the prompt texts print them as "GB":
// 10 * GiB is rendered "10.0 GB".
constexpr std::uint64_t GiB = 1ULL << 30;

class PromptTest : public EngineTest {};

// Builds the question objects directly, with no job running, so only their text and choices are
// checked here.
TEST(PromptTexts, QuestionsCarryTheirExactTextsAndChoices) {
    const DriveBrief usb{"E:\\", "E", "STICK", DriveKind::usb};
    // The arguments are the bytes needed, the destination drive and its free bytes; the expected
    // text shows three significant digits, so 10 GiB prints as "10.0 GB" but 3 GiB as "3.00 GB",
    // and the drive as label then letter, "STICK (E:)".
    const Prompt space = space_prompt(10 * GiB, usb, 3 * GiB);
    EXPECT_EQ(space.kind, "space");
    EXPECT_EQ(space.title, "Not enough free space");
    EXPECT_EQ(space.message, "This transfer needs 10.0 GB but STICK (E:) has only 3.00 GB free.");
    EXPECT_EQ(space.choices, (std::vector<Choice>{{"continue", "Copy anyway", "primary"},
                                                  {"cancel", "Cancel", "danger"}}));

    // With an empty label the message names the drive by its letter alone, "F:", with no
    // parentheses.
    const Prompt fat = fat_prompt(2, DriveBrief{"F:\\", "F", "", DriveKind::usb}, "FAT32");
    EXPECT_EQ(fat.kind, "fat32");
    EXPECT_EQ(fat.title, "Files too big for this drive");
    EXPECT_EQ(fat.message,
              "2 file(s) are bigger than 4 GB, but F: is formatted as FAT32, which can't store "
              "files that big. Formatting the drive as exFAT or NTFS removes this limit.");
    EXPECT_EQ(fat.choices, (std::vector<Choice>{{"skip", "Skip those files", "primary"},
                                                {"cancel", "Cancel", "danger"}}));

    // A network share with no letter is named by its full root path, and its label "x" does not
    // appear at all.
    EXPECT_EQ(drive_text(DriveBrief{"\\\\srv\\share\\", "", "x", DriveKind::network}),
              "\\\\srv\\share\\");
}

// Past three conflicting names the message lists the first three and counts the rest, and the
// title switches between "file already exists" and "files already exist".
TEST(PromptTexts, ConflictQuestionNamesAtMostThreeFiles) {
    struct Case {
        std::vector<std::string> names;
        const char* title;
        const char* message;
    };
    // Counts 1, 3, 4 and 6 cover the single case, the exact limit of three, one over it ("and 1
    // more") and several over it ("and 3 more").
    const Case cases[] = {
        {{"a.txt"}, "1 file already exists", "The destination already has \"a.txt\"."},
        {{"a", "b", "c"},
         "3 files already exist",
         "The destination already has \"a\", \"b\", \"c\"."},
        {{"a", "b", "c", "d"},
         "4 files already exist",
         "The destination already has \"a\", \"b\", \"c\" and 1 more."},
        {{"a", "b", "c", "d", "e", "f"},
         "6 files already exist",
         "The destination already has \"a\", \"b\", \"c\" and 3 more."},
    };
    for (const Case& c : cases) {
        std::vector<PlanEntry> entries;
        std::vector<std::size_t> conflicts;
        for (const std::string& n : c.names) {
            // The index is taken before the push, so each value in conflicts is the position of
            // the matching entry in entries.
            conflicts.push_back(entries.size());
            entries.push_back(PlanEntry{"C:\\s\\" + n, "D:\\d\\sub\\" + n, n, 1, true});
        }
        const Prompt p = conflict_prompt(conflicts, entries);
        EXPECT_EQ(p.title, c.title);
        EXPECT_EQ(p.message, c.message);
        // The same five choices are offered whatever the number of conflicts, and only Cancel is
        // marked "danger".
        EXPECT_EQ(p.choices, (std::vector<Choice>{{"overwrite", "Replace", "primary"},
                                                  {"skip", "Skip", ""},
                                                  {"rename", "Keep both", ""},
                                                  {"newer", "Replace older", ""},
                                                  {"cancel", "Cancel", "danger"}}));
    }
}

TEST_F(PromptTest, SpaceQuestionGoesOnOrCancels) {
    for (const std::string answer : {"continue", "cancel"}) {
        SCOPED_TRACE(answer);
        // Each pass starts from an empty destination, so a copy left by the "continue" pass cannot
        // affect the "cancel" pass.
        fs.erase("D:\\dst");
        fs.add_file("C:\\src\\big.bin", std::string(1000, 'x'));
        // D: gets 100 free bytes against the 1000-byte file, so the space question must open
        // before any copying.
        volumes.set_space("D:\\", DiskSpace{100, 1'000'000, 100});
        JobPtr job = make_job(Op::copy, {"C:\\src\\big.bin"}, "D:\\dst");
        ASSERT_TRUE(start_job(job, host));
        // The answer is sent from another thread once a question of kind "space" is open, the way
        // the page answers.
        answer_when_asked(*job, "space", answer);
        wait_run_over(job);
        if (answer == "continue") {
            EXPECT_EQ(job_status(*job), JobStatus::done);
            EXPECT_EQ(fs.content("D:\\dst\\big.bin"), std::string(1000, 'x'));
        } else {
            EXPECT_EQ(job_status(*job), JobStatus::cancelled);
            EXPECT_FALSE(fs.exists("D:\\dst\\big.bin"));
            EXPECT_TRUE(job_files(*job)->empty()); // nothing was installed
        }
        // Whichever answer was given, the finished run must leave no open question and no pause
        // flag set behind it.
        EXPECT_FALSE(open_prompt(*job).has_value());
        EXPECT_FALSE(job->paused.load());
    }
}

TEST_F(PromptTest, SpaceQuestionShowsTheNeededAndFreeSizes) {
    // A 3 MiB file against 1 MiB free; the expected text shows these as "3.00 MB" and "1.00 MB",
    // so MB here is 2^20 bytes.
    fs.add_file("C:\\src\\a.bin", Generated{3 * 1024 * 1024, 1});
    volumes.set_space("D:\\", DiskSpace{1024 * 1024, 1 << 30, 1024 * 1024});
    JobPtr job = make_job(Op::copy, {"C:\\src\\a.bin"}, "D:\\dst");
    ASSERT_TRUE(start_job(job, host));
    // The question is put up a moment before the job's status turns to "waiting".
    JobSnapshot snap;
    // Requiring both the "waiting" status and the question avoids catching the moment when the
    // question is set but the status has not yet changed; snap is kept outside the lambda so the
    // failure message can print the last status seen.
    ASSERT_TRUE(eventually([&] {
        snap = snapshot(*job);
        return snap.status == "waiting" && snap.prompt.has_value();
    })) << "the job never stood waiting on its question; status "
        << snap.status;
    EXPECT_EQ(snap.prompt->message,
              "This transfer needs 3.00 MB but Local Disk (D:) has only 1.00 MB free.");
    // The question has to be answered, or the job would stay waiting and never end.
    set_answer(*job, "cancel");
    wait_run_over(job);
}

TEST_F(PromptTest, SpaceIsAskedOnlyWhenTheFreeBytesFallShort) {
    struct Case {
        const char* why;
        Op op;
        std::uint64_t free; // on D:, for 1000 bytes to bring over
        bool asks;
    };
    // The two files total 1000 bytes, so 1000 free bytes is the exact boundary: equal asks
    // nothing, and 999 asks. A move across volumes is checked the same way as a copy, because it
    // also needs room on D:.
    const Case cases[] = {
        {"copy, exactly the bytes needed free", Op::copy, 1000, false},
        {"copy, one byte short", Op::copy, 999, true},
        {"move from C: to D:, exactly the bytes needed free", Op::move, 1000, false},
        {"move from C: to D:, one byte short", Op::move, 999, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fs.erase("D:\\dst");
        fs.add_file("C:\\src\\big.bin", std::string(600, 'x'));
        fs.add_file("C:\\src\\small.bin", std::string(400, 'y'));
        volumes.set_space("D:\\", DiskSpace{c.free, 1'000'000, c.free});
        // The source is the folder C:\src, so its files land under D:\dst\src.
        JobPtr job = make_job(c.op, {"C:\\src"}, "D:\\dst");
        ASSERT_TRUE(start_job(job, host));
        ASSERT_TRUE(
            eventually([&] { return !open_prompt_kind(*job).empty() || !job->run_active.load(); }));
        const std::optional<Prompt> asked = open_prompt(*job);
        if (asked) {
            EXPECT_TRUE(c.asks) << "asked " << asked->kind;
            EXPECT_EQ(asked->kind, "space");
            // Only the 999-byte cases reach this point, so a single expected text covers both of
            // them.
            EXPECT_EQ(asked->message,
                      "This transfer needs 1000 B but Local Disk (D:) has only 999 B free.");
            set_answer(*job, "cancel");
        } else {
            EXPECT_FALSE(c.asks) << "no question";
        }
        wait_run_over(job);
        if (c.asks) {
            EXPECT_EQ(job_status(*job), JobStatus::cancelled);
            EXPECT_FALSE(fs.exists("D:\\dst\\src\\big.bin"));
            // After a cancel at the space question the source is still in place, even for a move.
            EXPECT_TRUE(fs.exists("C:\\src\\big.bin"));
        } else {
            EXPECT_EQ(job_status(*job), JobStatus::done);
            EXPECT_EQ(fs.content("D:\\dst\\src\\big.bin"), std::string(600, 'x'));
            // On success a move removes the source and a copy keeps it.
            EXPECT_EQ(fs.exists("C:\\src\\big.bin"), c.op == Op::copy);
        }
    }
}

TEST_F(PromptTest, MoveOnOneVolumeNeedsNoSpace) {
    // The destination already holds a folder of the source's name, so the files are listed
    // one by one; they are renames and need no room on a full drive.
    fs.add_file("C:\\data\\photos\\a.jpg", "aaa");
    fs.add_file("C:\\data\\photos\\b.jpg", "bbb");
    fs.add_folder("C:\\backup\\photos");
    // C: has zero free bytes; the move has to finish without asking anything for the test to pass.
    volumes.set_space("C:\\", DiskSpace{0, 1 << 30, 0});
    JobPtr job = make_job(Op::move, {"C:\\data\\photos"}, "C:\\backup");
    run(job); // no answer is ever given: a question would keep the job waiting
    EXPECT_EQ(job_status(*job), JobStatus::done);
    EXPECT_EQ(fs.content("C:\\backup\\photos\\b.jpg"), "bbb");
    // The emptied source folder is gone once the files have been moved out of it.
    EXPECT_FALSE(fs.exists("C:\\data\\photos"));
}

TEST_F(PromptTest, FatQuestionCountsFilesOfFourGibibytesAndSkipsThem) {
    // The removable FAT32 drive is labelled STICK, which is why the expected message names it as
    // "STICK (".
    volumes.add_drive(FakeDrive{.root = "F:\\",
                                .type = drive_type::removable,
                                .information = VolumeInformation{"STICK", "FAT32"}});
    fs.add_folder("F:\\");
    // With 2^32-byte chunks, the largest file here (5 GiB) takes two chunks.
    fs.set_chunk_size(1ULL << 32);
    // The sizes straddle the FAT limit: 5 GiB and exactly 4 GiB are counted, while 4 GiB - 1 and 3
    // GiB are not, which gives the "2 file(s)" in the message.
    fs.add_file("C:\\src\\five.bin", Generated{5 * GiB, 1});
    fs.add_file("C:\\src\\limit.bin", Generated{4 * GiB, 2});
    fs.add_file("C:\\src\\below.bin", Generated{4 * GiB - 1, 3});
    fs.add_file("C:\\src\\three.bin", Generated{3 * GiB, 4});
    // F: has ample free space, so the space question cannot come up ahead of the FAT one.
    volumes.set_space("F:\\", DiskSpace{100 * GiB, 200 * GiB, 100 * GiB});
    JobPtr job = make_job(Op::copy, {"C:\\src"}, "F:\\");
    ASSERT_TRUE(start_job(job, host));
    ASSERT_TRUE(eventually([&] { return open_prompt_kind(*job) == "fat32"; }));
    // Only the first 43 characters are compared, which runs up to and including "STICK (".
    EXPECT_EQ(open_prompt(*job)->message.substr(0, 43),
              "2 file(s) are bigger than 4 GB, but STICK (");
    // "skip" marks only the two counted files as skipped; the rest are still copied, and the job
    // ends done rather than cancelled.
    set_answer(*job, "skip");
    wait_run_over(job);
    EXPECT_EQ(job_status(*job), JobStatus::done);
    EXPECT_EQ(state_of(*job, "src\\five.bin"), FileState::skipped);
    EXPECT_EQ(state_of(*job, "src\\limit.bin"), FileState::skipped);
    EXPECT_EQ(state_of(*job, "src\\below.bin"), FileState::done);
    EXPECT_EQ(state_of(*job, "src\\three.bin"), FileState::done);
    EXPECT_FALSE(fs.exists("F:\\src\\five.bin"));
    EXPECT_EQ(fs.size_of("F:\\src\\three.bin"), 3 * GiB);
}

TEST_F(PromptTest, FatQuestionCancelAndNoQuestionOnOtherFileSystems) {
    // The lowercase name "fat" also triggers the FAT question, while "exFAT" on G: must not.
    volumes.add_drive(FakeDrive{.root = "F:\\", .information = VolumeInformation{"", "fat"}});
    volumes.add_drive(FakeDrive{.root = "G:\\", .information = VolumeInformation{"", "exFAT"}});
    fs.add_folder("F:\\");
    fs.add_folder("G:\\");
    fs.set_chunk_size(1ULL << 32);
    fs.add_file("C:\\src\\five.bin", Generated{5 * GiB, 1});

    JobPtr on_fat = make_job(Op::copy, {"C:\\src\\five.bin"}, "F:\\");
    ASSERT_TRUE(start_job(on_fat, host));
    // Cancelling the FAT question stops the job before anything is written to F:.
    answer_when_asked(*on_fat, "fat32", "cancel");
    wait_run_over(on_fat);
    EXPECT_EQ(job_status(*on_fat), JobStatus::cancelled);
    EXPECT_FALSE(fs.exists("F:\\five.bin"));

    JobPtr on_exfat = make_job(Op::copy, {"C:\\src\\five.bin"}, "G:\\");
    // Runs without any answer, so the job finishes only if exFAT raises no question.
    run(on_exfat);
    EXPECT_EQ(job_status(*on_exfat), JobStatus::done);
    EXPECT_EQ(fs.size_of("G:\\five.bin"), 5 * GiB);
}

struct ConflictCase {
    const char* answer;
    std::uint64_t source_time;
    std::uint64_t target_time;
    // When set, reading the target's times fails with access denied.
    bool target_time_unreadable;
    // Expected content of the existing target after the job: "new" if it was replaced, "old" if it
    // was kept.
    const char* content_after; // of D:\dst\a.txt
    const char* renamed_to;    // where the copy went instead, or empty
    FileState state;
};

TEST_F(PromptTest, EveryConflictAnswer) {
    // Per the case comments, 15'000'000 units is 1.5 s, so 20'000'000 is 2 s; T only serves as a
    // common base for both files.
    constexpr std::uint64_t T = 130'000'000'000'000'000ULL;
    // "newer" replaces only when the source is at least 2 s newer (19'999'999 units still skips)
    // or when the target's time cannot be read; equal or older sources are skipped.
    const ConflictCase cases[] = {
        {"overwrite", T, T, false, "new", "", FileState::done},
        {"skip", T, T, false, "old", "", FileState::skipped},
        {"rename", T, T, false, "old", "D:\\dst\\a (2).txt", FileState::done},
        {"newer", T, T, false, "old", "", FileState::skipped},              // equal
        {"newer", T + 15'000'000, T, false, "old", "", FileState::skipped}, // 1.5 s newer
        {"newer", T + 19'999'999, T, false, "old", "", FileState::skipped},
        {"newer", T + 20'000'000, T, false, "new", "", FileState::done},    // 2 s newer
        {"newer", T - 50'000'000, T, false, "old", "", FileState::skipped}, // older
        {"newer", T, T + 90'000'000, true, "new", "", FileState::done},     // unreadable
    };
    for (const ConflictCase& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " " + std::to_string(c.source_time - T));
        // Faults are cleared so the stat failure set for the last case does not carry into the
        // next one.
        fs.clear_faults();
        fs.erase("D:\\dst");
        fs.add_file("C:\\src\\a.txt", "new");
        fs.add_file("D:\\dst\\a.txt", "old");
        fs.put_times("C:\\src\\a.txt", c.source_time, c.source_time);
        fs.put_times("D:\\dst\\a.txt", c.target_time, c.target_time);
        if (c.target_time_unreadable) {
            fs.fail(FsOp::stat, "D:\\dst\\a.txt", win_error::access_denied);
        }
        JobPtr job = make_job(Op::copy, {"C:\\src\\a.txt"}, "D:\\dst");
        ASSERT_TRUE(start_job(job, host));
        answer_when_asked(*job, "conflict", c.answer);
        wait_run_over(job);
        // Every answer other than cancel lets the job end done, even when the file itself is
        // skipped.
        EXPECT_EQ(job_status(*job), JobStatus::done);
        EXPECT_EQ(fs.content("D:\\dst\\a.txt"), c.content_after);
        // An empty renamed_to means no renamed copy is expected in that case.
        if (*c.renamed_to) {
            EXPECT_EQ(fs.content(c.renamed_to), "new");
        }
        EXPECT_EQ(state_of(*job, "a.txt"), c.state);
    }
}

TEST_F(PromptTest, ConflictCancelStopsAndConfiguredRuleAsksNothing) {
    fs.add_file("C:\\src\\a.txt", "new");
    fs.add_file("D:\\dst\\a.txt", "old");
    JobPtr asked = make_job(Op::copy, {"C:\\src\\a.txt"}, "D:\\dst");
    ASSERT_TRUE(start_job(asked, host));
    answer_when_asked(*asked, "conflict", "cancel");
    wait_run_over(asked);
    EXPECT_EQ(job_status(*asked), JobStatus::cancelled);
    EXPECT_EQ(fs.content("D:\\dst\\a.txt"), "old");

    // With a conflict rule configured on the job, no question opens; run() would hang waiting if
    // one did.
    JobPtr configured = make_job(Op::copy, {"C:\\src\\a.txt"}, "D:\\dst", Conflict::skip);
    run(configured);
    EXPECT_EQ(job_status(*configured), JobStatus::done);
    EXPECT_EQ(state_of(*configured, "a.txt"), FileState::skipped);
    // The skip also shows in the snapshot's skipped count.
    EXPECT_EQ(snapshot(*configured).skipped, 1u);
    EXPECT_EQ(fs.content("D:\\dst\\a.txt"), "old");
}

TEST_F(PromptTest, RenameTakesTheFirstFreeNumberAndNeverAPlannedName) {
    // report.txt and report (2).txt exist; notes has no extension; "a (2).txt" is itself a
    // source of the same job, so the renamed copy of a.txt must not take that name.
    fs.add_file("C:\\src\\report.txt", "r-new");
    fs.add_file("C:\\src\\notes", "n-new");
    fs.add_file("C:\\src\\a.txt", "a-new");
    fs.add_file("C:\\src\\a (2).txt", "a2-source");
    fs.add_file("D:\\dst\\report.txt", "r-old");
    fs.add_file("D:\\dst\\report (2).txt", "r2-old");
    fs.add_file("D:\\dst\\notes", "n-old");
    fs.add_file("D:\\dst\\a.txt", "a-old");
    JobPtr job = make_job(
        Op::copy, {"C:\\src\\report.txt", "C:\\src\\notes", "C:\\src\\a.txt", "C:\\src\\a (2).txt"},
        "D:\\dst", Conflict::rename);
    run(job);
    EXPECT_EQ(job_status(*job), JobStatus::done);
    EXPECT_EQ(fs.content("D:\\dst\\report (3).txt"), "r-new");
    EXPECT_EQ(fs.content("D:\\dst\\report (2).txt"), "r2-old");
    EXPECT_EQ(fs.content("D:\\dst\\notes (2)"), "n-new");
    EXPECT_EQ(fs.content("D:\\dst\\a.txt"), "a-old");
    EXPECT_EQ(fs.content("D:\\dst\\a (2).txt"), "a2-source");
    // a (2).txt is claimed by the job's own source, so the renamed a.txt skips to (3).
    EXPECT_EQ(fs.content("D:\\dst\\a (3).txt"), "a-new");
}

TEST_F(PromptTest, AnAnswerThatIsNoChoiceOfTheOpenQuestionIsIgnored) {
    // "continue" belongs to the space question; arriving late at the conflict question it
    // must neither stop the plan nor count as an answer.
    fs.add_file("C:\\src\\a.txt", std::string(500, 'n'));
    fs.add_file("D:\\dst\\a.txt", "old");
    // 10 free bytes against a 500-byte file, so the space question opens before the conflict
    // question.
    volumes.set_space("D:\\", DiskSpace{10, 1 << 20, 10});
    JobPtr job = make_job(Op::copy, {"C:\\src\\a.txt"}, "D:\\dst");
    ASSERT_TRUE(start_job(job, host));
    answer_when_asked(*job, "space", "continue");
    // Queues "continue" for the conflict question, where it is not one of the offered choices.
    answer_when_asked(*job, "conflict", "continue");
    // An empty answer slot shows the job took the invalid answer; it must then still be waiting on
    // the same conflict question.
    ASSERT_TRUE(eventually([&] { return !answer_pending(*job); })); // taken and dropped
    EXPECT_EQ(open_prompt_kind(*job), "conflict");
    EXPECT_EQ(job_status(*job), JobStatus::waiting);
    // A valid choice finally resolves the question, and the copy goes to a (2).txt.
    set_answer(*job, "rename");
    wait_run_over(job);
    EXPECT_EQ(job_status(*job), JobStatus::done);
    EXPECT_EQ(fs.content("D:\\dst\\a (2).txt"), std::string(500, 'n'));
    EXPECT_EQ(fs.content("D:\\dst\\a.txt"), "old");
}

TEST_F(PromptTest, AnAnswerGivenBeforeTheQuestionOpensIsDropped) {
    fs.add_file("C:\\src\\a.txt", "new");
    fs.add_file("D:\\dst\\a.txt", "old");
    JobPtr job = make_job(Op::copy, {"C:\\src\\a.txt"}, "D:\\dst");
    // host.hold keeps the started job from running, so the answer below arrives before any
    // question exists.
    host.hold.store(true); // keep it queued while the early answer arrives
    ASSERT_TRUE(start_job(job, host));
    // Waits until the host has a job thread, so the job is really started before the early answer
    // is sent.
    ASSERT_TRUE(eventually([&] { return host.job_thread() != std::thread::id(); }));
    set_answer(*job, "overwrite");
    host.hold.store(false);
    ASSERT_TRUE(eventually([&] { return open_prompt_kind(*job) == "conflict"; }));
    // When the question opens, the early answer must already be gone rather than kept for later.
    EXPECT_FALSE(answer_pending(*job));
    set_answer(*job, "skip");
    wait_run_over(job);
    // "old" remaining shows that the later "skip" won and the early "overwrite" was dropped.
    EXPECT_EQ(fs.content("D:\\dst\\a.txt"), "old");
}

TEST_F(PromptTest, CancelWhileAskingEndsCancelledWithPauseCleared) {
    fs.add_file("C:\\src\\a.txt", "new");
    fs.add_file("D:\\dst\\a.txt", "old");
    JobPtr job = make_job(Op::copy, {"C:\\src\\a.txt"}, "D:\\dst");
    ASSERT_TRUE(start_job(job, host));
    ASSERT_TRUE(eventually([&] { return open_prompt_kind(*job) == "conflict"; }));
    // Pause and cancel are both set while the question is open; the cancel has to win and the
    // pause has to be cleared at the end.
    job->paused.store(true);
    job->cancel.store(true);
    // Wakes the job waiting on its question so it sees the flags.
    notify_job(*job);
    wait_run_over(job);
    EXPECT_EQ(job_status(*job), JobStatus::cancelled);
    EXPECT_EQ(job_phase(*job), JobPhase::end);
    EXPECT_FALSE(job->paused.load());
    EXPECT_FALSE(open_prompt(*job).has_value());
    EXPECT_EQ(fs.content("D:\\dst\\a.txt"), "old");
}

TEST_F(PromptTest, AFolderThatCannotBeCreatedIsReportedAndItsFilesFail) {
    fs.add_file("C:\\src\\tree\\sub\\x.txt", "x");
    fs.add_file("C:\\src\\tree\\y.txt", "y");
    // The expected error shows the system text with its trailing "\r\n" dropped, followed by "(os
    // error 5)".
    system.set_message(win_error::access_denied, "Access is denied.\r\n");
    fs.fail(FsOp::create_folder, "D:\\dst\\tree\\sub", win_error::access_denied);
    JobPtr job = make_job(Op::copy, {"C:\\src\\tree"}, "D:\\dst");
    run(job);
    EXPECT_EQ(job_errors(*job),
              (std::vector<std::string>{"Can't create folder D:\\dst\\tree\\sub: Access is denied. "
                                        "(os error 5)"}));
    // Only the file under the folder that could not be created fails; its sibling is still copied.
    EXPECT_EQ(state_of(*job, "tree\\sub\\x.txt"), FileState::failed);
    EXPECT_EQ(state_of(*job, "tree\\y.txt"), FileState::done);
    // The job still ends done, but ended_cleanly reports the recorded error.
    EXPECT_EQ(job_status(*job), JobStatus::done);
    EXPECT_FALSE(ended_cleanly(*job));
}

} // namespace
} // namespace kestrin::test
