// Two jobs into one folder: the first is planned, then paused while the second writes the same
// names, then resumed. Its files meet an existing target that its plan did not know of. They
// meet the job's conflict rule: at once when the rule replaces, on the retry for every other
// rule (before this, every retry failed again with "File exists.").
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "engine_fixture.hpp"

namespace kestrin::test {
namespace {

constexpr std::uint64_t T = 130'000'000'000'000'000ULL; // the second job's source times
constexpr std::uint64_t SECOND = 10'000'000;            // in 100 ns units
constexpr int FILES = 3;

struct Row {
    const char* why;
    Op op; // copy to D:, or move on C: (file by file, as the folder exists at the target)
    Conflict rule;
    std::uint64_t first_time; // the first job's source times
    const char* answer;       // to the retry's conflict question, "" when none opens
    bool retried;             // the first run fails on every file and a retry follows
    const char* kept_at_name; // at dst\docs\{n}.txt in the end: "first" or "second" job's file
    bool first_renamed;       // the first job's file is at dst\docs\{n} (2).txt
};

class AppearedTargets : public EngineTest {
protected:
    AppearedTargets() {
        system.set_message(win_error::file_exists, "The file exists.\r\n");
        system.set_message(win_error::already_exists,
                           "Cannot create a file when that file already exists.\r\n");
    }

    static std::string text(const char* job, int n) {
        return std::string(job) + " " + std::to_string(n);
    }

    void run_row(const Row& row) {
        const std::string dst = row.op == Op::move ? "C:\\dst" : "D:\\dst";
        fs.add_folder(dst + "\\docs");
        for (int n = 1; n <= FILES; ++n) {
            const std::string name = "\\docs\\" + std::to_string(n) + ".txt";
            fs.add_file("C:\\first" + name, text("first", n));
            fs.put_times("C:\\first" + name, row.first_time, row.first_time);
            fs.add_file("C:\\second" + name, text("second", n));
            fs.put_times("C:\\second" + name, T, T);
        }

        // The first job is paused the moment its copy phase begins, after its plan found no
        // file at any of its targets.
        TestHost first_host;
        JobPtr first = make_job(row.op, {"C:\\first\\docs"}, dst, row.rule);
        std::atomic<bool> pause_once{false};
        first_host.on_dirty = [&] {
            if (job_phase(*first) == JobPhase::copy && !pause_once.exchange(true)) {
                first->paused.store(true);
            }
        };
        ASSERT_TRUE(start_job(first, first_host));
        ASSERT_TRUE(eventually([&] { return first->paused.load(); })) << "never paused";
        ASSERT_EQ(job_files(*first)->size(), static_cast<std::size_t>(FILES));

        // The second job writes the same names and finishes meanwhile.
        JobPtr second = make_job(Op::copy, {"C:\\second\\docs"}, dst, Conflict::ask);
        run(second);
        ASSERT_EQ(job_status(*second), JobStatus::done);

        first->paused.store(false);
        notify_job(*first);
        wait_run_over(first);

        if (row.retried) {
            // Nothing was replaced unasked.
            EXPECT_EQ(job_status(*first), JobStatus::failed);
            const char* refusal = row.op == Op::move
                                      ? "Cannot create a file when that file already exists."
                                      : "The file exists.";
            for (const FileItemPtr& item : *job_files(*first)) {
                EXPECT_EQ(item->state.load(), FileState::failed) << item->name;
                EXPECT_EQ(item_error(*item), refusal) << item->name;
            }
            for (int n = 1; n <= FILES; ++n) {
                EXPECT_EQ(fs.content(dst + "\\docs\\" + std::to_string(n) + ".txt"),
                          text("second", n));
            }

            ASSERT_TRUE(retry_failed(first, first_host));
            if (*row.answer != '\0') {
                ASSERT_TRUE(eventually([&] { return open_prompt_kind(*first) == "conflict"; }))
                    << "the retry asked nothing";
                EXPECT_EQ(open_prompt(*first)->title, "3 files already exist");
                set_answer(*first, row.answer);
            }
            wait_run_over(first);
        }

        EXPECT_EQ(job_status(*first), JobStatus::done);
        EXPECT_TRUE(ended_cleanly(*first))
            << (job_errors(*first).empty() ? "a file failed" : job_errors(*first)[0]);
        for (int n = 1; n <= FILES; ++n) {
            SCOPED_TRACE(n);
            const std::string at = dst + "\\docs\\" + std::to_string(n);
            EXPECT_EQ(fs.content(at + ".txt"), text(row.kept_at_name, n));
            if (row.first_renamed) {
                EXPECT_EQ(fs.content(at + " (2).txt"), text("first", n));
            } else {
                EXPECT_FALSE(fs.exists(at + " (2).txt"));
            }
            // A move took every source that went over; one that was skipped stays.
            const bool went_over = row.first_renamed || row.kept_at_name == std::string("first");
            EXPECT_EQ(fs.exists("C:\\first\\docs\\" + std::to_string(n) + ".txt"),
                      row.op == Op::copy || !went_over);
        }
    }
};

TEST_F(AppearedTargets, MeetTheJobsOwnRule) {
    using C = Conflict;
    const Row rows[] = {
        {"replace: at once", Op::copy, C::overwrite, T, "", false, "first", false},
        {"replace, move by renames: at once", Op::move, C::overwrite, T, "", false, "first", false},
        {"skip", Op::copy, C::skip, T, "", true, "second", false},
        {"keep both", Op::copy, C::rename, T, "", true, "second", true},
        {"keep both, move by renames", Op::move, C::rename, T, "", true, "second", true},
        {"newer: 2 s newer replaces", Op::copy, C::newer, T + 2 * SECOND, "", true, "first", false},
        {"newer: 1 s newer is skipped", Op::copy, C::newer, T + SECOND, "", true, "second", false},
        {"newer: older is skipped", Op::copy, C::newer, T - 5 * SECOND, "", true, "second", false},
        {"ask, answered replace", Op::copy, C::ask, T, "overwrite", true, "first", false},
        {"ask, answered keep both", Op::copy, C::ask, T, "rename", true, "second", true},
        {"ask, answered skip", Op::copy, C::ask, T, "skip", true, "second", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        fs.erase("C:\\first");
        fs.erase("C:\\second");
        fs.erase("C:\\dst");
        fs.erase("D:\\dst");
        run_row(row);
    }
}

} // namespace
} // namespace kestrin::test
