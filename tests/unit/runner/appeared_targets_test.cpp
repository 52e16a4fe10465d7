// Two jobs into one folder: the first is planned, then paused while the second writes the same
// names, then resumed. Its files meet an existing target that its plan did not know of. They
// meet the job's conflict rule: at once when the rule replaces, on the retry for every other
// rule (before this, every retry failed again with "File exists."). Only a file of the planned
// name itself meets the rule: one at a name the planner made up, or one that the planned name
// reaches through its short name, stays as it is, and the job's file gets the next free name.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

    // Starts the job, pauses it as its copy phase begins (its plan is installed), runs
    // `meanwhile`, then lets it go on and waits until the run is over.
    void run_with_pause(const JobPtr& job, TestHost& job_host,
                        const std::function<void()>& meanwhile) {
        std::atomic<bool> pause_once{false};
        job_host.on_dirty = [&] {
            if (job_phase(*job) == JobPhase::copy && !pause_once.exchange(true)) {
                job->paused.store(true);
            }
        };
        ASSERT_TRUE(start_job(job, job_host));
        ASSERT_TRUE(eventually([&] { return job->paused.load(); })) << "never paused";
        meanwhile();
        job->paused.store(false);
        notify_job(*job);
        wait_run_over(job);
        job_host.on_dirty = nullptr;
    }

    // Retries the job and waits until the rerun is over. A question it opens fails the test
    // (and is answered "cancel").
    void retry_unasked(const JobPtr& job, TestHost& job_host) {
        ASSERT_TRUE(retry_failed(job, job_host));
        ASSERT_TRUE(
            eventually([&] { return !job->run_active.load() || !open_prompt_kind(*job).empty(); }));
        if (const std::optional<Prompt> asked = open_prompt(*job)) {
            ADD_FAILURE() << "the retry asked: " << asked->message;
            set_answer(*job, "cancel");
        }
        wait_run_over(job);
    }

    static std::string first_error(const Job& job) {
        const std::vector<std::string> errors = job_errors(job);
        if (!errors.empty()) {
            return errors[0];
        }
        for (const FileItemPtr& item : *job_files(job)) {
            if (item->state.load() == FileState::failed) {
                return item->name + ": " + item_error(*item).value_or("");
            }
        }
        return "";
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

// A name the planner made up (a numbered twin, a numbered folder, a " - Copy" name) was free
// when the plan chose it. A file that appears there later is someone else's: whatever the rule,
// it is never replaced, not even by "Replace" at once, and the rerun gives the job's file the
// next free name, without a question.
struct MadeUpName {
    const char* why;
    Op op;
    std::string dst;
    std::map<std::string, std::string> sources; // files made before the job: path -> content
    std::vector<std::string> job_sources;
    std::string appears;                       // below dst: where the user's file appears
    std::map<std::string, std::string> in_dst; // below dst in the end: path -> content
};

TEST_F(AppearedTargets, AtANameThePlannerMadeUpGetTheNextFreeName) {
    const std::string user = "the user's file";
    const MadeUpName cases[] = {
        {"numbered twin, copy",
         Op::copy,
         "D:\\dst",
         {{"C:\\a\\x.txt", "a"}, {"C:\\b\\x.txt", "b"}},
         {"C:\\a\\x.txt", "C:\\b\\x.txt"},
         "x (2).txt",
         {{"x.txt", "a"}, {"x (2).txt", user}, {"x (3).txt", "b"}}},
        {"numbered twin, move by renames",
         Op::move,
         "C:\\dst",
         {{"C:\\a\\x.txt", "a"}, {"C:\\b\\x.txt", "b"}},
         {"C:\\a\\x.txt", "C:\\b\\x.txt"},
         "x (2).txt",
         {{"x.txt", "a"}, {"x (2).txt", user}, {"x (3).txt", "b"}}},
        {"numbered folder, copy",
         Op::copy,
         "D:\\dst",
         {{"C:\\a\\x", "a"}, {"C:\\b\\x\\f.txt", "b"}},
         {"C:\\a\\x", "C:\\b\\x"},
         "x (2)\\f.txt",
         {{"x", "a"}, {"x (2)\\f.txt", user}, {"x (2)\\f (2).txt", "b"}}},
        {"numbered folder, move across volumes",
         Op::move,
         "D:\\dst",
         {{"C:\\a\\x", "a"}, {"C:\\b\\x\\f.txt", "b"}},
         {"C:\\a\\x", "C:\\b\\x"},
         "x (2)\\f.txt",
         {{"x", "a"}, {"x (2)\\f.txt", user}, {"x (2)\\f (2).txt", "b"}}},
        {"\" - Copy\" file",
         Op::copy,
         "C:\\dst",
         {{"C:\\dst\\r.txt", "r"}},
         {"C:\\dst\\r.txt"},
         "r - Copy.txt",
         {{"r.txt", "r"}, {"r - Copy.txt", user}, {"r - Copy (2).txt", "r"}}},
        {"\" - Copy\" folder",
         Op::copy,
         "C:\\dst",
         {{"C:\\dst\\P\\f.txt", "p"}},
         {"C:\\dst\\P"},
         "P - Copy\\f.txt",
         {{"P\\f.txt", "p"}, {"P - Copy\\f.txt", user}, {"P - Copy\\f (2).txt", "p"}}},
    };
    using C = Conflict;
    for (const MadeUpName& c : cases) {
        for (const Conflict rule : {C::overwrite, C::ask, C::skip, C::rename, C::newer}) {
            SCOPED_TRACE(std::string(c.why) + ", rule " + std::string(conflict_name(rule)));
            for (const char* root : {"C:\\a", "C:\\b", "C:\\dst", "D:\\dst"}) {
                fs.erase(root);
            }
            fs.add_folder(c.dst);
            for (const auto& [path, content] : c.sources) {
                fs.add_file(path, content);
                // Newer than the user's file: "newer" would replace it.
                fs.put_times(path, T + 10 * SECOND, T + 10 * SECOND);
            }
            const std::string appears = c.dst + "\\" + c.appears;

            TestHost job_host;
            const JobPtr job = make_job(c.op, c.job_sources, c.dst, rule, false, 1);
            run_with_pause(job, job_host, [&] {
                fs.add_file(appears, user);
                fs.put_times(appears, T, T);
            });
            EXPECT_EQ(fs.content(appears), user) << "replaced at once";
            EXPECT_FALSE(ended_cleanly(*job));

            retry_unasked(job, job_host);
            EXPECT_TRUE(ended_cleanly(*job)) << first_error(*job);
            std::map<std::string, std::string> found;
            for (const std::string& file : fs.files_below(c.dst)) {
                found[file] = fs.content(c.dst + "\\" + file).value_or("?");
            }
            EXPECT_EQ(found, c.in_dst);
            for (const auto& [path, content] : c.sources) {
                EXPECT_EQ(fs.exists(path), c.op == Op::copy) << path;
            }
        }
    }
}

// A numbered folder whose listing failed is walked again by the rerun; a file that appeared in
// it meanwhile is met as at any name the planner made up.
TEST_F(AppearedTargets, AFileInANumberedFolderListedOnTheRetryIsNotReplaced) {
    using C = Conflict;
    for (const Conflict rule : {C::overwrite, C::ask, C::skip, C::newer}) {
        SCOPED_TRACE(conflict_name(rule));
        for (const char* root : {"C:\\a", "C:\\b", "D:\\dst"}) {
            fs.erase(root);
        }
        fs.clear_faults();
        fs.add_file("C:\\a\\x", "a");
        fs.add_file("C:\\b\\x\\f.txt", "b");
        fs.put_times("C:\\b\\x\\f.txt", T + 10 * SECOND, T + 10 * SECOND);
        fs.fail(FsOp::list_folder, "C:\\b\\x", win_error::access_denied, 1);
        const JobPtr job = make_job(Op::copy, {"C:\\a\\x", "C:\\b\\x"}, "D:\\dst", rule);
        run(job);
        ASSERT_FALSE(ended_cleanly(*job));
        ASSERT_TRUE(fs.is_folder_at("D:\\dst\\x (2)"));
        fs.add_file("D:\\dst\\x (2)\\f.txt", "the user's file");
        fs.put_times("D:\\dst\\x (2)\\f.txt", T, T);

        retry_unasked(job, host);
        EXPECT_TRUE(ended_cleanly(*job)) << first_error(*job);
        EXPECT_EQ(fs.content("D:\\dst\\x (2)\\f.txt"), "the user's file");
        EXPECT_EQ(fs.content("D:\\dst\\x (2)\\f (2).txt"), "b");
    }
}

// The settle step's new name keeps clear of the targets of the job's other pending files, not
// only of what exists: x (2).txt is planned for the second file, whose first copy failed.
TEST_F(AppearedTargets, KeepBothOnTheRetryTakesNoNameOfAnotherPendingFile) {
    fs.add_file("C:\\a\\x.txt", "a");
    fs.add_file("C:\\b\\x.txt", "b");
    fs.fail(FsOp::copy_file, "C:\\b\\x.txt", win_error::sharing_violation, 1);
    TestHost job_host;
    const JobPtr job =
        make_job(Op::copy, {"C:\\a\\x.txt", "C:\\b\\x.txt"}, "D:\\dst", Conflict::rename);
    run_with_pause(job, job_host, [&] { fs.add_file("D:\\dst\\x.txt", "the user's file"); });
    ASSERT_EQ(job_status(*job), JobStatus::failed);
    ASSERT_FALSE(fs.exists("D:\\dst\\x (2).txt"));

    retry_unasked(job, job_host);
    EXPECT_TRUE(ended_cleanly(*job)) << first_error(*job);
    EXPECT_EQ(fs.files_below("D:\\dst"),
              (std::vector<std::string>{"x (2).txt", "x (3).txt", "x.txt"}));
    EXPECT_EQ(fs.content("D:\\dst\\x.txt"), "the user's file");
    EXPECT_EQ(fs.content("D:\\dst\\x (2).txt"), "b");
    EXPECT_EQ(fs.content("D:\\dst\\x (3).txt"), "a");
}

// On a volume with short (8.3) names a planned name can reach another entry through its short
// name: "LONG~1.TXT" opens "Long File Name.txt". That entry is never taken for the planned
// one, whatever the rule: the file of the short name gets a new name and both contents stay.
// An entry of the planned name in other letters is the planned one.
struct AliasCase {
    const char* why;
    Op op;
    Conflict rule;
    std::string dst;
    bool ends_clean_at_once; // else the first run fails it and a retry gives the new name
};

TEST_F(AppearedTargets, AShortNameNeverStandsForItsEntry) {
    const AliasCase cases[] = {
        {"copy, replace at once", Op::copy, Conflict::overwrite, "D:\\dst", false},
        {"move across volumes, replace at once", Op::move, Conflict::overwrite, "D:\\dst", false},
        // The first file goes over whole by one rename; the plan then meets it at the second.
        {"move by renames, planned against the first", Op::move, Conflict::overwrite, "C:\\dst",
         true},
        {"copy, ask: the retry asks nothing", Op::copy, Conflict::ask, "D:\\dst", false},
        {"copy, newer", Op::copy, Conflict::newer, "D:\\dst", false},
    };
    for (const AliasCase& c : cases) {
        SCOPED_TRACE(c.why);
        for (const char* root : {"C:\\a", "C:\\b", "C:\\dst", "D:\\dst"}) {
            fs.erase(root);
        }
        fs.add_file("C:\\a\\Long File Name.txt", "the long-named file");
        fs.add_file("C:\\b\\LONG~1.TXT", "the short-named file");
        fs.put_times("C:\\b\\LONG~1.TXT", T + 10 * SECOND, T + 10 * SECOND);
        fs.add_folder(c.dst);
        fs.add_short_name(c.dst + "\\Long File Name.txt", "LONG~1.TXT");

        // One worker: the long-named file is there before the short-named one is copied.
        const JobPtr job = make_job(c.op, {"C:\\a\\Long File Name.txt", "C:\\b\\LONG~1.TXT"}, c.dst,
                                    c.rule, false, 1);
        run(job);
        EXPECT_EQ(fs.content(c.dst + "\\Long File Name.txt"), "the long-named file");
        EXPECT_EQ(ended_cleanly(*job), c.ends_clean_at_once) << first_error(*job);
        if (!c.ends_clean_at_once) {
            EXPECT_TRUE(fs.exists("C:\\b\\LONG~1.TXT"));
            retry_unasked(job, host);
            EXPECT_TRUE(ended_cleanly(*job)) << first_error(*job);
        }
        EXPECT_EQ(fs.files_below(c.dst),
                  (std::vector<std::string>{"LONG~1 (2).TXT", "Long File Name.txt"}));
        EXPECT_EQ(fs.content(c.dst + "\\Long File Name.txt"), "the long-named file");
        EXPECT_EQ(fs.content(c.dst + "\\LONG~1 (2).TXT"), "the short-named file");
        EXPECT_EQ(fs.exists("C:\\a\\Long File Name.txt"), c.op == Op::copy);
        EXPECT_EQ(fs.exists("C:\\b\\LONG~1.TXT"), c.op == Op::copy);
    }

    // The same name in other letters is the planned name: "Replace" goes over it at once.
    fs.erase("D:\\dst");
    fs.add_file("C:\\c\\x.txt", "the job's file");
    TestHost job_host;
    const JobPtr job = make_job(Op::copy, {"C:\\c\\x.txt"}, "D:\\dst", Conflict::overwrite);
    run_with_pause(job, job_host, [&] { fs.add_file("D:\\dst\\X.TXT", "the user's file"); });
    EXPECT_TRUE(ended_cleanly(*job)) << first_error(*job);
    EXPECT_EQ(fs.files_below("D:\\dst").size(), 1u);
    EXPECT_EQ(fs.content("D:\\dst\\x.txt"), "the job's file");
}

// Two source folders into one destination, each holding an f.txt: "Long Folder Name" and one
// named "LONGFO~1" (with a subfolder), the short name the volume gives the first there. The
// second is another folder: it is never merged into the first through the alias (where its
// f.txt would land on the first's, or the first's on it), however and whenever the alias comes
// about. It takes a numbered name; every file stays.
struct FolderAliasCase {
    const char* why;
    Op op = Op::move;
    const char* dst = "D:\\dst"; // C:\dst: the sources' volume
    Conflict rule = Conflict::overwrite;
    bool short_first = false;              // "LONGFO~1" is the first source
    bool user_folder = false;              // the user's "Long Folder Name" is there, with mine.txt
    std::vector<const char*> refused = {}; // folders in dst that the first run can't make
    bool sub_unlisted_at_first = false;    // the first listing of the subfolder fails
    bool retried = false;                  // the first run leaves work undone; a retry ends it
    std::uint64_t threads = 1;
};

TEST_F(AppearedTargets, AFolderReachedThroughAShortNameIsNeverMergedInto) {
    const FolderAliasCase cases[] = {
        {.why = "move by renames: the first folder goes over whole, the plan meets it at the alias",
         .dst = "C:\\dst",
         .threads = 4},
        {.why = "move by renames, ask: nothing to ask",
         .dst = "C:\\dst",
         .rule = Conflict::ask,
         .threads = 4},
        {.why = "copy across volumes: the plan makes the first folder, then meets it at the alias",
         .op = Op::copy,
         .threads = 4},
        {.why = "move across volumes, the alias first: the user's folder is there",
         .short_first = true,
         .user_folder = true},
        {.why = "move across volumes, the alias first: its folder can't be made until the other is",
         .short_first = true,
         .refused = {"LONGFO~1"}},
        {.why = "move across volumes: neither folder is made at first, the retry makes both",
         .refused = {"Long Folder Name", "LONGFO~1"},
         .retried = true},
        {.why = "copy across volumes: the subfolder is listed on the retry",
         .op = Op::copy,
         .sub_unlisted_at_first = true,
         .retried = true,
         .threads = 4},
    };
    const std::string long_src = "C:\\a\\Long Folder Name";
    const std::string short_src = "C:\\b\\LONGFO~1";
    for (const FolderAliasCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string dst = c.dst;
        for (const char* root : {"C:\\a", "C:\\b", "C:\\dst", "D:\\dst"}) {
            fs.erase(root);
        }
        fs.clear_faults();
        fs.add_file(long_src + "\\f.txt", "the long-named folder's");
        fs.add_file(short_src + "\\f.txt", "the short-named folder's");
        fs.add_file(short_src + "\\sub\\g.txt", "in the short-named folder's subfolder");
        if (c.sub_unlisted_at_first) {
            fs.fail(FsOp::list_folder, short_src + "\\sub", win_error::access_denied, 1);
        }
        fs.add_folder(dst);
        if (c.user_folder) {
            fs.add_file(dst + "\\Long Folder Name\\mine.txt", "the user's");
        }
        fs.add_short_name(dst + "\\Long Folder Name", "LONGFO~1");
        for (const char* folder : c.refused) {
            fs.fail(FsOp::create_folder, dst + "\\" + folder, win_error::access_denied);
        }

        const JobPtr job = make_job(c.op,
                                    c.short_first ? std::vector{short_src, long_src}
                                                  : std::vector{long_src, short_src},
                                    dst, c.rule, false, c.threads);
        run(job);
        fs.clear_faults();
        if (c.retried) {
            EXPECT_FALSE(ended_cleanly(*job));
            retry_unasked(job, host);
        }
        EXPECT_TRUE(ended_cleanly(*job)) << first_error(*job);
        std::vector<std::string> expected = {"LONGFO~1 (2)\\f.txt", "LONGFO~1 (2)\\sub\\g.txt",
                                             "Long Folder Name\\f.txt"};
        if (c.user_folder) {
            expected.push_back("Long Folder Name\\mine.txt");
        }
        EXPECT_EQ(fs.files_below(dst), expected);
        EXPECT_EQ(fs.content(dst + "\\Long Folder Name\\f.txt"), "the long-named folder's");
        EXPECT_EQ(fs.content(dst + "\\LONGFO~1 (2)\\f.txt"), "the short-named folder's");
        EXPECT_NE(item_named(*job, "LONGFO~1 (2)\\f.txt"), nullptr) << "shown under its new name";
        EXPECT_EQ(fs.exists(long_src + "\\f.txt"), c.op == Op::copy);
        EXPECT_EQ(fs.exists(short_src + "\\f.txt"), c.op == Op::copy);
        EXPECT_EQ(fs.exists(short_src + "\\sub\\g.txt"), c.op == Op::copy);
        if (c.user_folder) {
            EXPECT_EQ(fs.content(dst + "\\Long Folder Name\\mine.txt"), "the user's");
        }
    }

    // A folder below a merged one: the user's "Docs" holds "Long Folder Name"; the job's "Docs"
    // brings a "LONGFO~1".
    fs.erase("D:\\dst");
    fs.add_file("D:\\dst\\Docs\\Long Folder Name\\f.txt", "the user's");
    fs.add_short_name("D:\\dst\\Docs\\Long Folder Name", "LONGFO~1");
    fs.add_file("C:\\c\\Docs\\LONGFO~1\\f.txt", "the job's");
    const JobPtr merged = make_job(Op::copy, {"C:\\c\\Docs"}, "D:\\dst", Conflict::overwrite);
    run(merged);
    EXPECT_TRUE(ended_cleanly(*merged)) << first_error(*merged);
    EXPECT_EQ(
        fs.files_below("D:\\dst"),
        (std::vector<std::string>{"Docs\\LONGFO~1 (2)\\f.txt", "Docs\\Long Folder Name\\f.txt"}));
    EXPECT_EQ(fs.content("D:\\dst\\Docs\\Long Folder Name\\f.txt"), "the user's");
    EXPECT_EQ(fs.content("D:\\dst\\Docs\\LONGFO~1 (2)\\f.txt"), "the job's");
}

// The job's "LONGFO~1" can't be made in the first run nor in its retry, and the rerun makes
// "Long Folder Name" (its source unread at first), whose short name the first's path then
// opens. Nothing is written beneath the folder that could not be made: the short-named folder's
// f.txt (kept from the first run, whole or from a listing cut off) would land on the other
// folder's f.txt, which "Replace" would then go over. Once the folder can be made, the next
// retry gives it a numbered name and ends clean.
TEST_F(AppearedTargets, NothingIsWrittenBeneathAFolderThatCouldNotBeMade) {
    const std::string long_src = "C:\\a\\Long Folder Name";
    const std::string short_src = "C:\\b\\LONGFO~1";
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "its listing cut off after f.txt" : "listed whole");
        for (const char* root : {"C:\\a", "C:\\b", "D:\\dst"}) {
            fs.erase(root);
        }
        fs.clear_faults();
        fs.add_file(long_src + "\\f.txt", "the long-named folder's");
        fs.add_file(short_src + "\\f.txt", "the short-named folder's");
        fs.add_file(short_src + "\\g.txt", "g");
        fs.add_folder("D:\\dst");
        fs.add_short_name("D:\\dst\\Long Folder Name", "LONGFO~1");
        fs.fail(FsOp::create_folder, "D:\\dst\\LONGFO~1", win_error::access_denied);
        fs.fail(FsOp::stat, long_src, win_error::access_denied, 1);
        if (cut) {
            fs.cut_listing(short_src, 1, win_error::access_denied, 1);
        }
        const JobPtr job =
            make_job(Op::move, {short_src, long_src}, "D:\\dst", Conflict::overwrite, false, 1);
        run(job);
        EXPECT_FALSE(ended_cleanly(*job));
        retry_unasked(job, host);
        EXPECT_FALSE(ended_cleanly(*job)) << "the folder still can't be made";
        EXPECT_EQ(fs.content("D:\\dst\\Long Folder Name\\f.txt"), "the long-named folder's");
        EXPECT_EQ(fs.content(short_src + "\\f.txt"), "the short-named folder's");

        fs.clear_faults();
        retry_unasked(job, host);
        EXPECT_TRUE(ended_cleanly(*job)) << first_error(*job);
        EXPECT_EQ(fs.content("D:\\dst\\Long Folder Name\\f.txt"), "the long-named folder's");
        std::vector<std::string> contents;
        for (const std::string& f : fs.files_below("D:\\dst")) {
            contents.push_back(fs.content("D:\\dst\\" + f).value_or(""));
            EXPECT_TRUE(f.starts_with("LONGFO~1 (") || f.starts_with("Long Folder Name\\")) << f;
        }
        std::sort(contents.begin(), contents.end());
        EXPECT_EQ(contents, (std::vector<std::string>{"g", "the long-named folder's",
                                                      "the short-named folder's"}));
        EXPECT_FALSE(fs.exists(short_src + "\\f.txt"));
        EXPECT_FALSE(fs.exists(long_src + "\\f.txt"));
    }
}

// The folder the plan made is swapped, while the job is paused, for the user's folder whose
// short name is the folder's name, holding a file of the job's file's name. The planned path
// now reaches the user's file through the folder's alias: it is not the planned file, so
// "Replace" does not go over it; the retry finds the folder it made gone under its own name and
// gives it the next free numbered name, where the job's file goes.
TEST_F(AppearedTargets, AFolderSwappedForAnotherUnderItsShortNameHoldsNoFileToReplace) {
    fs.add_file("C:\\b\\LONGFO~1\\f.txt", "the job's");
    TestHost job_host;
    const JobPtr job = make_job(Op::copy, {"C:\\b\\LONGFO~1"}, "D:\\dst", Conflict::overwrite);
    run_with_pause(job, job_host, [&] {
        fs.erase("D:\\dst\\LONGFO~1");
        fs.add_file("D:\\dst\\Long Folder Name\\f.txt", "the user's");
        fs.add_short_name("D:\\dst\\Long Folder Name", "LONGFO~1");
    });
    EXPECT_FALSE(ended_cleanly(*job));
    EXPECT_EQ(fs.content("D:\\dst\\Long Folder Name\\f.txt"), "the user's");
    retry_unasked(job, job_host);
    EXPECT_TRUE(ended_cleanly(*job)) << first_error(*job);
    EXPECT_EQ(fs.files_below("D:\\dst"),
              (std::vector<std::string>{"LONGFO~1 (2)\\f.txt", "Long Folder Name\\f.txt"}));
    EXPECT_EQ(fs.content("D:\\dst\\Long Folder Name\\f.txt"), "the user's");
    EXPECT_EQ(fs.content("D:\\dst\\LONGFO~1 (2)\\f.txt"), "the job's");
}

// Three source folders into one destination: "LONGFO~1" (with a subfolder), "Long Folder Name",
// whose short name there will be "LONGFO~1", and another "LONGFO~1". Making "LONGFO~1" is
// refused until "Long Folder Name" is made; then the name opens that folder. The first folder,
// recorded as not made, moves to a free numbered name with its subfolder and the third folder
// (merged into it, as two sources of one name are) and is made there: the run ends clean.
TEST_F(AppearedTargets, AFolderThatFailedThenMovedToAFreeNameIsMadeThere) {
    for (const Op op : {Op::move, Op::copy}) {
        SCOPED_TRACE(op == Op::move ? "move" : "copy");
        for (const char* root : {"C:\\a", "C:\\b", "C:\\c", "D:\\dst"}) {
            fs.erase(root);
        }
        fs.clear_faults();
        fs.add_file("C:\\b\\LONGFO~1\\f.txt", "b's");
        fs.add_file("C:\\b\\LONGFO~1\\sub\\g.txt", "b's sub");
        fs.add_file("C:\\a\\Long Folder Name\\f.txt", "a's");
        fs.add_file("C:\\c\\LONGFO~1\\h.txt", "c's");
        fs.add_folder("D:\\dst");
        fs.add_short_name("D:\\dst\\Long Folder Name", "LONGFO~1");
        fs.fail(FsOp::create_folder, "D:\\dst\\LONGFO~1", win_error::access_denied);
        const JobPtr job =
            make_job(op, {"C:\\b\\LONGFO~1", "C:\\a\\Long Folder Name", "C:\\c\\LONGFO~1"},
                     "D:\\dst", Conflict::overwrite, false, 1);
        run(job);
        EXPECT_TRUE(ended_cleanly(*job)) << first_error(*job);
        EXPECT_EQ(
            fs.files_below("D:\\dst"),
            (std::vector<std::string>{"LONGFO~1 (2)\\f.txt", "LONGFO~1 (2)\\h.txt",
                                      "LONGFO~1 (2)\\sub\\g.txt", "Long Folder Name\\f.txt"}));
        EXPECT_EQ(fs.content("D:\\dst\\Long Folder Name\\f.txt"), "a's");
        EXPECT_EQ(fs.content("D:\\dst\\LONGFO~1 (2)\\f.txt"), "b's");
        EXPECT_EQ(fs.content("D:\\dst\\LONGFO~1 (2)\\sub\\g.txt"), "b's sub");
        EXPECT_EQ(fs.content("D:\\dst\\LONGFO~1 (2)\\h.txt"), "c's");
    }
}

// A folder the first run made is gone, or swapped for another folder, by the retry. The first
// run (move or copy to D:, rule Replace) makes "LONGFO~1" for the first source but not "Long
// Folder Name" (refused) for the second, and cannot read the first's f.txt. Between the runs the
// user deletes the empty "LONGFO~1" (the retry then makes "Long Folder Name", whose short name
// is "LONGFO~1"), or deletes it and makes "Long Folder Name" (holding a file of theirs). The
// retry reads the first run's folder under its own name before it writes beneath it: not there
// under that name, it is made again, or, its name now reaching the other folder, the first
// source's files go to a numbered folder. Both f.txt files are kept.
TEST_F(AppearedTargets, ARetryLooksAgainAtTheFoldersAnEarlierRunMade) {
    struct Case {
        const char* why;
        Op op;
        bool user_makes_long = false; // else the retry makes it
        bool second_source = true;    // "Long Folder Name", which the first run can't make
    };
    const Case cases[] = {
        {"move, the user deletes the folder", Op::move},
        {"copy, the user deletes the folder", Op::copy},
        {"move, the user swaps it for Long Folder Name", Op::move, true},
        {"copy, the user swaps it for Long Folder Name", Op::copy, true},
        {"move of the first source alone: its folder is made again", Op::move, false, false},
    };
    const std::string long_src = "C:\\a\\Long Folder Name";
    const std::string short_src = "C:\\b\\LONGFO~1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (const char* root : {"C:\\a", "C:\\b", "D:\\dst"}) {
            fs.erase(root);
        }
        fs.clear_faults();
        fs.add_file(short_src + "\\f.txt", "the short-named folder's");
        fs.add_file(long_src + "\\f.txt", "the long-named folder's");
        fs.add_folder("D:\\dst");
        fs.add_short_name("D:\\dst\\Long Folder Name", "LONGFO~1");
        fs.fail(FsOp::create_folder, "D:\\dst\\Long Folder Name", win_error::access_denied);
        fs.fail(FsOp::copy_file, short_src + "\\f.txt", win_error::sharing_violation);
        fs.fail(FsOp::move_file, short_src + "\\f.txt", win_error::sharing_violation);
        const JobPtr job = make_job(
            c.op, c.second_source ? std::vector{short_src, long_src} : std::vector{short_src},
            "D:\\dst", Conflict::overwrite, false, 1);
        run(job);
        EXPECT_FALSE(ended_cleanly(*job));
        ASSERT_TRUE(fs.exists("D:\\dst\\LONGFO~1")) << "made by the first run";
        fs.clear_faults();
        fs.erase("D:\\dst\\LONGFO~1");
        if (c.user_makes_long) {
            fs.add_file("D:\\dst\\Long Folder Name\\mine.txt", "the user's");
        }
        retry_unasked(job, host);
        EXPECT_TRUE(ended_cleanly(*job)) << first_error(*job);

        std::map<std::string, std::string> where;
        for (const std::string& f : fs.files_below("D:\\dst")) {
            where[fs.content("D:\\dst\\" + f).value_or("")] = f;
        }
        if (c.second_source) {
            EXPECT_EQ(where["the long-named folder's"], "Long Folder Name\\f.txt");
            EXPECT_EQ(where["the short-named folder's"], "LONGFO~1 (2)\\f.txt");
        } else {
            EXPECT_EQ(where["the short-named folder's"], "LONGFO~1\\f.txt");
        }
        if (c.user_makes_long) {
            EXPECT_EQ(where["the user's"], "Long Folder Name\\mine.txt");
        }
        EXPECT_EQ(where.size(), (c.second_source ? 2u : 1u) + (c.user_makes_long ? 1u : 0u));
        EXPECT_EQ(fs.exists(short_src + "\\f.txt"), c.op == Op::copy);
    }
}

} // namespace
} // namespace kestrin::test
