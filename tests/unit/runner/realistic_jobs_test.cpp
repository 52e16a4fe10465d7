// Whole jobs on a file system that is no kinder than Windows: names that NTFS takes for one,
// a copy that broke off midway and is retried, a destination longer than the plain path
// limit, the conflict answers of a move, and a copy worker that breaks down.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/snapshot.hpp"
#include "engine/workers.hpp"
#include "engine_fixture.hpp"

namespace kestrin::test {
namespace {

class RealisticJobs : public EngineTest {
protected:
    RealisticJobs() {
        system.set_message(win_error::disk_full, "There is not enough space on the disk.\r\n");
    }

    // Every item's destination, in list order.
    static std::vector<std::string> dsts(const Job& job) {
        std::vector<std::string> out;
        for (const FileItemPtr& item : *job_files(job)) {
            out.push_back(item->dst);
        }
        return out;
    }
};

TEST_F(RealisticJobs, NamesTheVolumeTakesForOneNeverShareATarget) {
    struct Case {
        const char* first;
        const char* second;
        const char* second_lands_as; // its target in D:\dst
    };
    const Case cases[] = {
        {"Ä.txt", "ä.txt", "ä (2).txt"},
        {"µ.txt", "μ.txt", "μ (2).txt"},              // micro sign and Greek mu
        {"ſ.txt", "s.txt", "s (2).txt"},              // long s
        {"ı.txt", "I.txt", "I (2).txt"},              // dotless i
        {"straße.txt", "STRASSE.txt", "STRASSE.txt"}, // two names on NTFS
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        fs.erase("D:\\dst");
        fs.erase("C:\\x");
        fs.erase("C:\\y");
        fs.add_file(std::string("C:\\x\\") + c.first, "first");
        fs.add_file(std::string("C:\\y\\") + c.second, "second");
        JobPtr job = make_job(Op::copy,
                              {std::string("C:\\x\\") + c.first, std::string("C:\\y\\") + c.second},
                              "D:\\dst");
        run(job);
        EXPECT_TRUE(ended_cleanly(*job)) << ::testing::PrintToString(job_errors(*job));
        EXPECT_EQ(dsts(*job),
                  (std::vector<std::string>{std::string("D:\\dst\\") + c.first,
                                            std::string("D:\\dst\\") + c.second_lands_as}));
        EXPECT_EQ(fs.content(std::string("D:\\dst\\") + c.first), "first");
        EXPECT_EQ(fs.content(std::string("D:\\dst\\") + c.second_lands_as), "second");
    }
}

TEST_F(RealisticJobs, MergedFoldersOfNonAsciiNamesKeepTheirFilesApart) {
    fs.add_file("C:\\p\\Ärger\\Öl.txt", "one");
    fs.add_file("C:\\q\\ärger\\öl.txt", "two");
    fs.add_file("C:\\q\\ärger\\ÖL (2).txt", "three");
    JobPtr job = make_job(Op::copy, {"C:\\p\\Ärger", "C:\\q\\ärger"}, "D:\\dst");
    run(job);
    EXPECT_TRUE(ended_cleanly(*job));
    EXPECT_EQ(
        fs.files_below("D:\\dst"),
        (std::vector<std::string>{"Ärger\\ÖL (2).txt", "Ärger\\Öl.txt", "Ärger\\öl (3).txt"}));
    EXPECT_EQ(fs.content("D:\\dst\\ärger\\öl (3).txt"), "two");
}

TEST_F(RealisticJobs, AUsersFileThatDiffersOnlyInCaseIsAConflict) {
    fs.add_file("C:\\src\\äpfel.txt", "new");
    fs.add_file("C:\\src\\µ.txt", "new µ");
    fs.add_file("D:\\dst\\ÄPFEL.TXT", "the user's apples");
    fs.add_file("D:\\dst\\μ.txt", "the user's mu");
    fs.add_file("D:\\dst\\Μ (2).txt", "the user's capital mu");
    JobPtr job = make_job(Op::copy, {"C:\\src\\äpfel.txt", "C:\\src\\µ.txt"}, "D:\\dst");
    ASSERT_TRUE(start_job(job, host));
    ASSERT_TRUE(eventually([&] { return open_prompt_kind(*job) == "conflict"; }));
    EXPECT_EQ(open_prompt(*job)->title, "2 files already exist");
    set_answer(*job, "rename");
    wait_run_over(job);
    EXPECT_TRUE(ended_cleanly(*job));
    EXPECT_EQ(fs.content("D:\\dst\\ÄPFEL.TXT"), "the user's apples");
    EXPECT_EQ(fs.content("D:\\dst\\äpfel (2).txt"), "new");
    EXPECT_EQ(fs.content("D:\\dst\\μ.txt"), "the user's mu");
    EXPECT_EQ(fs.content("D:\\dst\\Μ (2).txt"), "the user's capital mu");
    EXPECT_EQ(fs.content("D:\\dst\\µ (3).txt"), "new µ");
}

TEST_F(RealisticJobs, AFileWhoseCopyBrokeOffMidwayIsCopiedWholeByTheRetry) {
    for (const Op op : {Op::copy, Op::move}) {
        SCOPED_TRACE(op == Op::copy ? "copy" : "move");
        fs.erase("D:\\dst");
        fs.add_file("C:\\src\\a.bin", std::string(5000, 'a'));
        fs.add_file("C:\\src\\b.bin", std::string(3000, 'b'));
        fs.fail_copy_at("C:\\src\\a.bin", 3, win_error::disk_full, LeftTarget::partial, 1);
        JobPtr job = make_job(op, {"C:\\src\\a.bin", "C:\\src\\b.bin"}, "D:\\dst");
        run(job);
        EXPECT_EQ(job_status(*job), JobStatus::done);
        EXPECT_EQ(state_of(*job, "a.bin"), FileState::failed);
        EXPECT_EQ(item_error(*item_named(*job, "a.bin")), "There is not enough space on the disk.");
        EXPECT_EQ(fs.size_of("D:\\dst\\a.bin"), 2048u); // two chunks of 1 KiB made it
        EXPECT_EQ(fs.content("C:\\src\\a.bin"), std::string(5000, 'a'));

        ASSERT_TRUE(retry_failed(job, host));
        wait_run_over(job);
        EXPECT_TRUE(ended_cleanly(*job)) << item_error(*item_named(*job, "a.bin")).value_or("");
        EXPECT_EQ(fs.content("D:\\dst\\a.bin"), std::string(5000, 'a'));
        EXPECT_EQ(fs.exists("C:\\src\\a.bin"), op == Op::copy);
        fs.clear_faults();
    }
}

TEST_F(RealisticJobs, AnExistingDestinationLongerThanThePlainLimit) {
    // Every plain path into this folder is beyond the limit; only the long forms reach it.
    const std::string dest = "D:\\" + std::string(120, 'd') + "\\" + std::string(140, 'e');
    fs.add_folder(dest);
    fs.add_file(dest + "\\S\\old.txt", "the user's");
    fs.add_file("C:\\src\\S\\old.txt", "new");
    fs.add_file("C:\\src\\S\\sub\\deep.txt", "deep");
    fs.add_file("C:\\src\\top.txt", "top");
    ASSERT_EQ(fs.attributes(dest).error, win_error::filename_exced_range);

    JobPtr job = make_job(Op::move, {"C:\\src\\S", "C:\\src\\top.txt"}, dest, Conflict::skip);
    run(job);
    EXPECT_TRUE(ended_cleanly(*job)) << ::testing::PrintToString(job_errors(*job));
    EXPECT_EQ(fs.content(dest + "\\S\\old.txt"), "the user's"); // found as a conflict, skipped
    EXPECT_EQ(fs.content(dest + "\\S\\sub\\deep.txt"), "deep");
    EXPECT_EQ(fs.content(dest + "\\top.txt"), "top");
    EXPECT_EQ(fs.files_below("C:\\src"), std::vector<std::string>{"S\\old.txt"});

    // One that does not exist yet is created with its parents.
    const std::string fresh = dest + "\\new\\deeper";
    JobPtr second = make_job(Op::copy, {"C:\\src\\S"}, fresh);
    run(second);
    EXPECT_TRUE(ended_cleanly(*second)) << ::testing::PrintToString(job_errors(*second));
    EXPECT_EQ(fs.content(fresh + "\\S\\old.txt"), "new");
}

// A move into a destination that already holds S\a.txt, answered from the page.
struct MoveAnswer {
    const char* answer;
    std::int64_t source_newer_by; // 100 ns units
    const char* target_after;     // what D:\...\S\a.txt holds afterwards
    bool source_kept;             // the source a.txt (and so its folder) stays
    const char* renamed_to;       // where the source went instead, or ""
};

TEST_F(RealisticJobs, ConflictAnswersOfAMove) {
    constexpr std::uint64_t T = 130'000'000'000'000'000ULL;
    const MoveAnswer cases[] = {
        {"overwrite", 0, "new", false, ""},       {"newer", 20'000'000, "new", false, ""},
        {"newer", -50'000'000, "old", true, ""},  {"skip", 0, "old", true, ""},
        {"rename", 0, "old", false, "a (2).txt"},
    };
    // Across volumes (copy and delete) and on one volume (renames of single files).
    for (const char* dest : {"D:\\dst", "C:\\dst"}) {
        for (const MoveAnswer& c : cases) {
            SCOPED_TRACE(std::string(dest) + " " + c.answer + " " +
                         std::to_string(c.source_newer_by));
            fs.erase("C:\\src");
            fs.erase(dest);
            fs.add_file("C:\\src\\S\\a.txt", "new");
            fs.add_file("C:\\src\\S\\sub\\b.txt", "b");
            fs.add_file(std::string(dest) + "\\S\\a.txt", "old", file_attr::readonly);
            fs.put_times("C:\\src\\S\\a.txt", T + c.source_newer_by, T + c.source_newer_by);
            fs.put_times(std::string(dest) + "\\S\\a.txt", T, T);
            JobPtr job = make_job(Op::move, {"C:\\src\\S"}, dest);
            ASSERT_TRUE(start_job(job, host));
            answer_when_asked(*job, "conflict", c.answer);
            wait_run_over(job);
            EXPECT_TRUE(ended_cleanly(*job)) << ::testing::PrintToString(job_errors(*job));
            EXPECT_EQ(fs.content(std::string(dest) + "\\S\\a.txt"), c.target_after);
            EXPECT_EQ(fs.content(std::string(dest) + "\\S\\sub\\b.txt"), "b");
            if (*c.renamed_to) {
                EXPECT_EQ(fs.content(std::string(dest) + "\\S\\" + c.renamed_to), "new");
            }
            // The emptied subfolder goes; S goes only when nothing stayed behind in it.
            EXPECT_FALSE(fs.exists("C:\\src\\S\\sub"));
            EXPECT_EQ(fs.exists("C:\\src\\S\\a.txt"), c.source_kept);
            EXPECT_EQ(fs.exists("C:\\src\\S"), c.source_kept);
            if (c.source_kept) {
                EXPECT_EQ(fs.content("C:\\src\\S\\a.txt"), "new");
                EXPECT_EQ(state_of(*job, "S\\a.txt"), FileState::skipped);
            }
        }
    }
}

TEST_F(RealisticJobs, AWorkerBreakdownStopsNeitherTheLargeFilesNorTheCleanUp) {
    fs.set_chunk_size(1 << 20);
    for (int i = 0; i < 6; ++i) {
        fs.add_file("C:\\src\\f" + std::to_string(i), "small " + std::to_string(i));
    }
    fs.add_file("C:\\src\\sub\\g.txt", "g");
    fs.add_file("C:\\src\\big.bin", Generated{SMALL_FILE_LIMIT, 4});
    fs.on_chunk("C:\\src\\f3", 1, [](const ChunkEvent&) { throw std::runtime_error("boom"); });
    JobPtr job = make_job(Op::move, {"C:\\src"}, "D:\\dst", Conflict::ask, false, 2);
    run(job);

    // The breakdown is reported and its file failed; everything else was moved.
    EXPECT_EQ(job_status(*job), JobStatus::failed);
    const std::vector<std::string> errors = job_errors(*job);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("boom"), std::string::npos) << errors[0];
    EXPECT_EQ(state_of(*job, "src\\f3"), FileState::failed);
    EXPECT_EQ(state_of(*job, "src\\big.bin"), FileState::done);
    EXPECT_EQ(fs.size_of("D:\\dst\\src\\big.bin"), SMALL_FILE_LIMIT);
    EXPECT_FALSE(fs.exists("C:\\src\\big.bin"));
    EXPECT_EQ(fs.content("D:\\dst\\src\\sub\\g.txt"), "g");
    // The clean-up ran: the emptied folder is gone, the one holding the broken file stays.
    EXPECT_FALSE(fs.exists("C:\\src\\sub"));
    EXPECT_EQ(fs.files_below("C:\\src"), std::vector<std::string>{"f3"});
    EXPECT_TRUE(snapshot(*job).current.empty());
}

} // namespace
} // namespace kestrin::test
