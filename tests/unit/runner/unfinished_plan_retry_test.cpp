// A retry of a job whose plan could not read a source, list a folder or create one: the rerun
// reads, lists and creates it again and adds what it finds under the job's conflict rule,
// without copying again (or renaming, or replacing) what an earlier run already brought over;
// until a run has done so the job never ends clean. A retry of a plan that a question stopped
// plans again from what the stopped plan already moved whole.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine_fixture.hpp"

namespace kestrin::test {
namespace {

using Tree = std::map<std::string, std::string>; // path below a folder -> content

// The source folder S; the fake lists it as a.txt, b.txt, sub, z.txt.
const Tree SOURCE = {
    {"a.txt", "alpha"},        {"b.txt", "bravo"},
    {"sub\\c.txt", "charlie"}, {"sub\\deep\\d.txt", "delta"},
    {"sub\\e.txt", "echo"},    {"z.txt", "zulu"},
};

class UnfinishedPlanRetry : public EngineTest {
protected:
    UnfinishedPlanRetry() {
        system.set_message(win_error::crc, "Data error (cyclic redundancy check).\r\n");
        system.set_message(win_error::access_denied, "Access is denied.\r\n");
        system.set_message(win_error::already_exists,
                           "Cannot create a file when that file already exists.\r\n");
        for (const auto& [rel, content] : SOURCE) {
            fs.add_file("C:\\src\\S\\" + rel, content);
        }
    }

    [[nodiscard]] Tree tree(const std::string& root) const {
        Tree out;
        for (const std::string& rel : fs.files_below(root)) {
            out[rel] = fs.content(root + "\\" + rel).value_or("?");
        }
        return out;
    }

    // Waits until the run (job_finished included) is over, answering every conflict question
    // with `answer`.
    void answer_until_over(const JobPtr& job, const std::string& answer) {
        ASSERT_TRUE(eventually([&] {
            if (open_prompt_kind(*job) == "conflict" && !answer_pending(*job)) {
                set_answer(*job, answer);
            }
            return !job->run_active.load();
        })) << "the run never ended";
    }

    void retry(const JobPtr& job, const std::string& answer = "") {
        ASSERT_TRUE(retry_failed(job, host));
        answer_until_over(job, answer);
    }
};

// ---- what stands in the way, and how it goes away

enum class Obstacle {
    source_unread,    // the source itself cannot be read
    listing_cut,      // the listing of the folder breaks off after `after` entries
    listing_refused,  // the folder cannot be listed at all
    creation_refused, // the destination folder cannot be created
    file_in_the_way   // a file of the user's has the destination folder's name
};

struct Case {
    const char* label;
    Obstacle obstacle;
    const char* where;               // the source folder, or the destination folder
    std::size_t after;               // listing_cut: entries listed before the break
    std::vector<std::string> errors; // the job's errors while the obstacle stands
};

const std::string CRC = "Data error (cyclic redundancy check). (os error 23)";
const std::string DENIED = "Access is denied. (os error 5)";
const std::string EXISTS = "Cannot create a file when that file already exists. (os error 183)";

const Case CASES[] = {
    {"the source cannot be read",
     Obstacle::source_unread,
     "C:\\src\\S",
     0,
     {"C:\\src\\S: " + DENIED}},
    {"the folder's listing breaks off partway",
     Obstacle::listing_cut,
     "C:\\src\\S",
     1,
     {"Can't read folder C:\\src\\S: " + CRC}},
    {"a subfolder's listing breaks off at once",
     Obstacle::listing_cut,
     "C:\\src\\S\\sub",
     0,
     {"Can't read folder C:\\src\\S\\sub: " + CRC}},
    // Nothing is missing from the answer, but the listing did not say it was whole.
    {"the listing breaks off after its last entry",
     Obstacle::listing_cut,
     "C:\\src\\S\\sub",
     3,
     {"Can't read folder C:\\src\\S\\sub: " + CRC}},
    {"the folder cannot be listed",
     Obstacle::listing_refused,
     "C:\\src\\S",
     0,
     {"Can't read folder C:\\src\\S: " + DENIED}},
    // The folder below it cannot be created either.
    {"a subfolder cannot be created",
     Obstacle::creation_refused,
     "\\dst\\S\\sub",
     0,
     {"Can't create folder {dst}\\S\\sub: " + DENIED,
      "Can't create folder {dst}\\S\\sub\\deep: " + DENIED}},
    {"a file stands where a subfolder goes",
     Obstacle::file_in_the_way,
     "\\dst\\S\\sub",
     0,
     {"Can't create folder {dst}\\S\\sub: " + EXISTS,
      "Can't create folder {dst}\\S\\sub\\deep: " + EXISTS}},
};

struct Transfer {
    Op op;
    const char* drive; // of the destination; the sources lie on C:
};
const Transfer TRANSFERS[] = {{Op::copy, "D:"}, {Op::move, "D:"}, {Op::move, "C:"}};

std::string with_dest(std::string text, const std::string& dest) {
    const std::size_t at = text.find("{dst}");
    if (at != std::string::npos) {
        text.replace(at, 5, dest);
    }
    return text;
}

TEST_F(UnfinishedPlanRetry, TheRetryFinishesThePlanOnceTheObstacleIsGone) {
    for (const Transfer& t : TRANSFERS) {
        for (const Case& c : CASES) {
            SCOPED_TRACE(std::string(t.op == Op::move ? "move to " : "copy to ") + t.drive + ": " +
                         c.label);
            fs.erase("C:\\src");
            fs.erase(std::string(t.drive) + "\\dst");
            fs.clear_faults();
            for (const auto& [rel, content] : SOURCE) {
                fs.add_file("C:\\src\\S\\" + rel, content);
            }
            const std::string dest = std::string(t.drive) + "\\dst";
            // A folder S at the destination makes a move on one volume go file by file.
            fs.add_folder(dest + "\\S");
            const std::string where = c.where[0] == '\\' ? t.drive + std::string(c.where) : c.where;
            const auto put_obstacle = [&] {
                switch (c.obstacle) {
                case Obstacle::source_unread:
                    fs.fail(FsOp::stat, where, win_error::access_denied);
                    break;
                case Obstacle::listing_cut:
                    fs.cut_listing(where, c.after, win_error::crc);
                    break;
                case Obstacle::listing_refused:
                    fs.fail(FsOp::list_folder, where, win_error::access_denied);
                    break;
                case Obstacle::creation_refused:
                    fs.fail(FsOp::create_folder, where, win_error::access_denied);
                    break;
                case Obstacle::file_in_the_way:
                    fs.add_file(where, "the user's file");
                    break;
                }
            };
            const auto remove_obstacle = [&] {
                fs.clear_faults();
                if (c.obstacle == Obstacle::file_in_the_way) {
                    fs.erase(where);
                }
            };
            std::vector<std::string> error;
            for (const std::string& e : c.errors) {
                error.push_back(with_dest(e, dest));
            }

            put_obstacle();
            JobPtr job = make_job(t.op, {"C:\\src\\S"}, dest, Conflict::ask);
            run(job);
            EXPECT_EQ(job_errors(*job), error);
            EXPECT_FALSE(ended_cleanly(*job));

            // The obstacle stands: the rerun meets it again and says so, once.
            retry(job);
            EXPECT_EQ(job_errors(*job), error);
            EXPECT_FALSE(ended_cleanly(*job));

            remove_obstacle();
            retry(job);
            EXPECT_TRUE(job_errors(*job).empty()) << ::testing::PrintToString(job_errors(*job));
            EXPECT_TRUE(ended_cleanly(*job));
            EXPECT_EQ(tree(dest + "\\S"), SOURCE);
            if (t.op == Op::move) {
                EXPECT_FALSE(fs.exists("C:\\src\\S")) << "the emptied folders stay";
            } else {
                EXPECT_EQ(tree("C:\\src\\S"), SOURCE);
            }
        }
    }
}

// The files the rerun finds meet the user's files under the job's rule; the files the first run
// brought over are neither copied again, nor given a second name, nor replaced.
TEST_F(UnfinishedPlanRetry, FilesFoundByTheRerunFollowTheConflictRule) {
    struct RuleCase {
        Conflict rule;
        const char* answer; // to every question, for "ask"
        Tree user_after;    // the user's a.txt and z.txt and what the job added beside them
    };
    // a.txt is listed by the first run, z.txt only by the rerun; the user has both.
    const RuleCase rules[] = {
        {Conflict::overwrite, "", {{"a.txt", "alpha"}, {"z.txt", "zulu"}}},
        {Conflict::skip, "", {{"a.txt", "the user's a"}, {"z.txt", "the user's z"}}},
        {Conflict::rename,
         "",
         {{"a.txt", "the user's a"},
          {"a (2).txt", "alpha"},
          {"z.txt", "the user's z"},
          {"z (2).txt", "zulu"}}},
        {Conflict::ask,
         "rename",
         {{"a.txt", "the user's a"},
          {"a (2).txt", "alpha"},
          {"z.txt", "the user's z"},
          {"z (2).txt", "zulu"}}},
    };
    for (const RuleCase& r : rules) {
        SCOPED_TRACE(std::string(conflict_name(r.rule)) + " " + r.answer);
        fs.erase("D:\\dst");
        fs.clear_faults();
        fs.add_file("D:\\dst\\S\\a.txt", "the user's a");
        fs.add_file("D:\\dst\\S\\z.txt", "the user's z");
        fs.cut_listing("C:\\src\\S", 1, win_error::crc);
        JobPtr job = make_job(Op::copy, {"C:\\src\\S"}, "D:\\dst", r.rule);
        ASSERT_TRUE(start_job(job, host));
        answer_until_over(job, r.answer);
        ASSERT_FALSE(ended_cleanly(*job));

        fs.clear_faults();
        fs.clear_calls();
        retry(job, r.answer);
        EXPECT_TRUE(ended_cleanly(*job)) << ::testing::PrintToString(job_errors(*job));
        Tree expected = r.user_after;
        for (const auto& [rel, content] : SOURCE) {
            if (rel != "a.txt" && rel != "z.txt") {
                expected[rel] = content;
            }
        }
        EXPECT_EQ(tree("D:\\dst\\S"), expected);
        for (const FsCall& call : fs.calls()) {
            if (call.op == FsOp::copy_file || call.op == FsOp::move_file) {
                EXPECT_FALSE(call.path.ends_with("\\a.txt")) << "a.txt was brought over already";
            }
        }
    }
}

// Some errors of a job are about nothing a rerun looks at again: a linked folder is passed
// over, a folder source that holds the destination is refused, whatever a retry does. A retry
// keeps them, once each, while the errors of what it reads again go and come back only if
// that still fails; so a job that met them never ends clean, however often it is retried.
const std::string LINK = "Skipped linked folder C:\\src\\S\\link";

// The source folder S afresh, with a junction "link" (listed between b.txt and sub) to a
// folder that is not the job's.
void put_source_with_link(FakeFileSystem& fs) {
    fs.erase("C:\\src");
    fs.clear_faults();
    for (const auto& [rel, content] : SOURCE) {
        fs.add_file("C:\\src\\S\\" + rel, content);
    }
    fs.add_file("C:\\Other\\o.txt", "not the job's");
    fs.add_folder_link("C:\\src\\S\\link", "C:\\Other");
}

TEST_F(UnfinishedPlanRetry, ALinkedFolderStaysReportedThroughRetries) {
    enum class Beside { unread_source, listing_cut_after_the_link };
    struct LinkCase {
        const char* label;
        Beside beside;
        std::vector<std::string> errors; // while the other obstacle stands
        Tree brought;                    // at the destination once it is gone
    };
    Tree in_s;
    for (const auto& [rel, content] : SOURCE) {
        in_s["S\\" + rel] = content;
    }
    Tree with_b = in_s;
    with_b["b.txt"] = "the other b";
    const LinkCase cases[] = {
        {"beside a source that cannot be read",
         Beside::unread_source,
         {LINK, "C:\\src\\b.txt: " + DENIED},
         with_b},
        // The rerun lists the folder again and meets the link again: still one error.
        {"in a folder whose listing breaks off after the link",
         Beside::listing_cut_after_the_link,
         {LINK, "Can't read folder C:\\src\\S: " + CRC},
         in_s},
    };
    for (const Op op : {Op::copy, Op::move}) {
        for (const LinkCase& c : cases) {
            SCOPED_TRACE(std::string(op == Op::move ? "move: " : "copy: ") + c.label);
            put_source_with_link(fs);
            fs.erase("D:\\dst");
            std::vector<std::string> sources = {"C:\\src\\S"};
            if (c.beside == Beside::unread_source) {
                fs.add_file("C:\\src\\b.txt", "the other b");
                fs.fail(FsOp::stat, "C:\\src\\b.txt", win_error::access_denied);
                sources.push_back("C:\\src\\b.txt");
            } else {
                fs.cut_listing("C:\\src\\S", 3, win_error::crc); // a.txt, b.txt, link
            }
            JobPtr job = make_job(op, sources, "D:\\dst", Conflict::ask);
            run(job);
            EXPECT_EQ(job_errors(*job), c.errors);
            EXPECT_EQ(job_status(*job), JobStatus::done);

            retry(job);
            EXPECT_EQ(job_errors(*job), c.errors);

            fs.clear_faults();
            retry(job);
            EXPECT_EQ(tree("D:\\dst"), c.brought);
            EXPECT_EQ(job_errors(*job), std::vector<std::string>{LINK});
            EXPECT_EQ(job_status(*job), JobStatus::done);
            EXPECT_FALSE(ended_cleanly(*job));

            // Nothing is left to read again; the link is still passed over.
            retry(job);
            EXPECT_EQ(job_errors(*job), std::vector<std::string>{LINK});
            EXPECT_FALSE(ended_cleanly(*job));
            EXPECT_EQ(tree("C:\\Other"), (Tree{{"o.txt", "not the job's"}}));
        }
    }
}

// A rerun that lists the link's folder again, or plans the whole job again, meets the link
// again if it is still there, and only then reports it.
TEST_F(UnfinishedPlanRetry, ALinkedFolderIsReportedAfreshWhereTheRerunListsItsFolderAgain) {
    {
        SCOPED_TRACE("the link became a real folder before the folder was listed again");
        put_source_with_link(fs);
        fs.cut_listing("C:\\src\\S", 3, win_error::crc);
        JobPtr job = make_job(Op::copy, {"C:\\src\\S"}, "D:\\dst", Conflict::ask);
        run(job);
        EXPECT_EQ(job_errors(*job),
                  (std::vector<std::string>{LINK, "Can't read folder C:\\src\\S: " + CRC}));
        fs.clear_faults();
        fs.erase("C:\\src\\S\\link");
        fs.add_file("C:\\src\\S\\link\\l.txt", "now a folder");
        retry(job);
        EXPECT_TRUE(ended_cleanly(*job)) << ::testing::PrintToString(job_errors(*job));
        EXPECT_EQ(fs.content("D:\\dst\\S\\link\\l.txt"), "now a folder");
    }
    {
        SCOPED_TRACE("the retry plans again a plan that its question stopped");
        put_source_with_link(fs);
        fs.erase("D:\\dst");
        fs.add_file("D:\\dst\\S\\a.txt", "the user's a");
        JobPtr job = make_job(Op::copy, {"C:\\src\\S"}, "D:\\dst", Conflict::ask);
        ASSERT_TRUE(start_job(job, host));
        answer_until_over(job, "cancel");
        ASSERT_EQ(job_status(*job), JobStatus::cancelled);
        EXPECT_EQ(job_errors(*job), std::vector<std::string>{LINK});
        retry(job, "skip");
        EXPECT_EQ(job_status(*job), JobStatus::done);
        EXPECT_EQ(job_errors(*job), std::vector<std::string>{LINK});
        EXPECT_EQ(fs.content("D:\\dst\\S\\a.txt"), "the user's a");
        EXPECT_EQ(fs.content("D:\\dst\\S\\z.txt"), "zulu");
    }
}

TEST_F(UnfinishedPlanRetry, AFolderIntoItselfStaysReportedThroughRetries) {
    for (const Op op : {Op::copy, Op::move}) {
        SCOPED_TRACE(op == Op::move ? "move" : "copy");
        fs.erase("C:\\src\\S\\out");
        const std::vector<std::string> error = {
            std::string("Can't ") + (op == Op::move ? "move" : "copy") + " \"S\" into itself"};
        JobPtr job = make_job(op, {"C:\\src\\S"}, "C:\\src\\S\\out", Conflict::ask);
        run(job);
        EXPECT_EQ(job_errors(*job), error);
        EXPECT_EQ(job_status(*job), JobStatus::failed);

        for (int i = 0; i < 2; ++i) {
            retry(job);
            EXPECT_EQ(job_errors(*job), error);
            EXPECT_EQ(job_status(*job), JobStatus::failed);
            EXPECT_FALSE(ended_cleanly(*job));
        }
        EXPECT_EQ(tree("C:\\src\\S"), SOURCE);
    }
}

// A move on one volume renames whole sources as it meets them, before its question: when the
// question is cancelled, those sources are already at the destination. The plan of the retry
// passes over them and takes their targets for the job's own, so the later sources of the same
// names are numbered as one plan of everything numbers them, and the answer "Replace" reaches
// only the user's file.
TEST_F(UnfinishedPlanRetry, ARetryOfAPlanStoppedByTheQuestionKeepsWhatItMovedWhole) {
    fs.erase("C:\\src");
    const Tree before = {{"x\\a.txt", "x's a"},     {"x\\A\\f.txt", "x's f"},
                         {"y\\a.txt", "y's a"},     {"y\\A\\f.txt", "y's f"},
                         {"q\\q.txt", "the new q"}, {"y\\A\\g.txt", "y's g"}};
    for (const auto& [rel, content] : before) {
        fs.add_file("C:\\src\\" + rel, content);
    }
    fs.add_file("C:\\dst\\q.txt", "the user's q");
    JobPtr job = make_job(Op::move,
                          {"C:\\src\\x\\a.txt", "C:\\src\\x\\A", "C:\\src\\q\\q.txt",
                           "C:\\src\\y\\a.txt", "C:\\src\\y\\A"},
                          "C:\\dst", Conflict::ask);
    ASSERT_TRUE(start_job(job, host));
    answer_until_over(job, "cancel");
    ASSERT_EQ(job_status(*job), JobStatus::cancelled);
    ASSERT_EQ(job->instant.load(), 2u) << "x's a.txt and A went over whole";

    retry(job, "overwrite");
    EXPECT_TRUE(ended_cleanly(*job)) << ::testing::PrintToString(job_errors(*job));
    const Tree one_plan = {{"a.txt", "x's a"},    {"a (2).txt", "y's a"},
                           {"A\\f.txt", "x's f"}, {"A\\f (2).txt", "y's f"},
                           {"A\\g.txt", "y's g"}, {"q.txt", "the new q"}};
    EXPECT_EQ(tree("C:\\dst"), one_plan);
    EXPECT_TRUE(fs.files_below("C:\\src").empty());
}

} // namespace
} // namespace kestrin::test
