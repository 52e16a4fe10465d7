// A move on one volume renames whole sources as it meets them, before its conflict question; when
// the question is cancelled, those sources are at the destination already. If the user puts one
// back (an undo in Explorer) before pressing Continue, the rerun plans it afresh: it arrives at the
// destination and its source is gone; while something is still at its old target, that is taken
// for what went over and the source takes another name. A source that was not put back is passed
// over without an error. Either way the job keeps taking what it moved for its own, so a later
// source of the same name never replaces it.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.hpp"

namespace kestrin::test {
namespace {

using Tree = std::map<std::string, std::string>; // path below C:\ -> content

struct Row {
    const char* label;
    Tree before;                      // the files on C: at the start
    std::vector<std::string> sources; // below C:\src
    // After the first run (its question cancelled): what the user moves back (from, to, below
    // C:\), then what the user puts down.
    std::vector<std::pair<std::string, std::string>> put_back;
    Tree placed;
    // The answer to the question of each rerun, in turn; only the last run must end clean.
    std::vector<std::string> answers;
    Tree after;              // every file on C: at the end
    std::uint64_t instant;   // sources moved whole, each counted once
    const char* asked_about; // a name the last question must hold
};

Tree with(Tree tree, const Tree& more) {
    tree.insert(more.begin(), more.end());
    return tree;
}

// q.txt meets the user's q.txt: the plan asks after the first source went over whole.
const Tree Q = {{"src\\q\\q.txt", "the new q"}, {"dst\\q.txt", "the user's q"}};
const Tree ONE_AND_Q = with(Q, {{"src\\x\\one.txt", "x's one"}});

const Row ROWS[] = {
    {"a file put back goes over again",
     ONE_AND_Q,
     {"x\\one.txt", "q\\q.txt"},
     {{"dst\\one.txt", "src\\x\\one.txt"}},
     {},
     {"overwrite"},
     {{"dst\\one.txt", "x's one"}, {"dst\\q.txt", "the new q"}},
     1,
     ""},
    {"a file not put back is passed over",
     ONE_AND_Q,
     {"x\\one.txt", "q\\q.txt"},
     {},
     {},
     {"overwrite"},
     {{"dst\\one.txt", "x's one"}, {"dst\\q.txt", "the new q"}},
     1,
     ""},
    // A file at the old target can't be told from the one that went over: it is kept as the
    // job's own, so the source put back takes a numbered name under every rule and only q.txt
    // is asked about.
    {"a file put back keeps clear of what is at its old target under Replace",
     ONE_AND_Q,
     {"x\\one.txt", "q\\q.txt"},
     {{"dst\\one.txt", "src\\x\\one.txt"}},
     {{"dst\\one.txt", "the user's one"}},
     {"overwrite"},
     {{"dst\\one.txt", "the user's one"},
      {"dst\\one (2).txt", "x's one"},
      {"dst\\q.txt", "the new q"}},
     1,
     "\"q.txt\""},
    {"a file put back keeps clear of what is at its old target under Keep both",
     ONE_AND_Q,
     {"x\\one.txt", "q\\q.txt"},
     {{"dst\\one.txt", "src\\x\\one.txt"}},
     {{"dst\\one.txt", "the user's one"}},
     {"rename"},
     {{"dst\\one.txt", "the user's one"},
      {"dst\\one (2).txt", "x's one"},
      {"dst\\q.txt", "the user's q"},
      {"dst\\q (2).txt", "the new q"}},
     1,
     "\"q.txt\""},
    // The second A merges into the first with numbered names, as one plan of everything
    // merges them.
    {"a folder put back goes over again",
     with(Q, {{"src\\x\\A\\f.txt", "x's f"},
              {"src\\x\\A\\sub\\h.txt", "x's h"},
              {"src\\y\\A\\f.txt", "y's f"},
              {"src\\y\\A\\g.txt", "y's g"}}),
     {"x\\A", "q\\q.txt", "y\\A"},
     {{"dst\\A", "src\\x\\A"}},
     {},
     {"overwrite"},
     {{"dst\\A\\f.txt", "x's f"},
      {"dst\\A\\sub\\h.txt", "x's h"},
      {"dst\\A\\f (2).txt", "y's f"},
      {"dst\\A\\g.txt", "y's g"},
      {"dst\\q.txt", "the new q"}},
     1,
     ""},
    {"a folder not put back is passed over",
     with(Q, {{"src\\x\\A\\f.txt", "x's f"}, {"src\\y\\A\\f.txt", "y's f"}}),
     {"x\\A", "q\\q.txt", "y\\A"},
     {},
     {},
     {"overwrite"},
     {{"dst\\A\\f.txt", "x's f"}, {"dst\\A\\f (2).txt", "y's f"}, {"dst\\q.txt", "the new q"}},
     1,
     ""},
    // Something new stands at the source path (an autosave, a sync tool) while the old target
    // still holds what went over: that is still the job's own, so the new file takes a numbered
    // name and "Replace" never reaches what the job moved.
    {"a new file at the source path of a file still at its target keeps clear of it",
     ONE_AND_Q,
     {"x\\one.txt", "q\\q.txt"},
     {},
     {{"src\\x\\one.txt", "a new one"}},
     {"overwrite"},
     {{"dst\\one.txt", "x's one"}, {"dst\\one (2).txt", "a new one"}, {"dst\\q.txt", "the new q"}},
     1,
     ""},
    {"a new folder at the source path of a folder still at its target merges beside its files",
     with(Q, {{"src\\x\\A\\f.txt", "x's f"}}),
     {"x\\A", "q\\q.txt"},
     {},
     {{"src\\x\\A\\f.txt", "a new f"}},
     {"overwrite"},
     {{"dst\\A\\f.txt", "x's f"}, {"dst\\A\\f (2).txt", "a new f"}, {"dst\\q.txt", "the new q"}},
     1,
     ""},
    // Put back, moved whole again and stopped again: the retry after that still takes it for
    // the job's own, so the second one.txt takes a numbered name and "Replace" never reaches it.
    {"a file put back and moved again stays the job's own",
     with(ONE_AND_Q, {{"src\\y\\one.txt", "y's one"}}),
     {"x\\one.txt", "q\\q.txt", "y\\one.txt"},
     {{"dst\\one.txt", "src\\x\\one.txt"}},
     {},
     {"cancel", "overwrite"},
     {{"dst\\one.txt", "x's one"}, {"dst\\one (2).txt", "y's one"}, {"dst\\q.txt", "the new q"}},
     1,
     ""},
};

// The label with every character but a letter or a digit made '_', as a test name.
std::string row_name(const ::testing::TestParamInfo<Row>& param) {
    std::string name;
    for (const char* c = param.param.label; *c != '\0'; ++c) {
        const bool keep =
            (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        name += keep ? *c : '_';
    }
    return name;
}

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.label;
}

class ReturnedSourceTest : public EngineTest {
protected:
    [[nodiscard]] Tree disk() const {
        Tree out;
        for (const char* top : {"src", "dst"}) {
            const std::string root = std::string("C:\\") + top;
            for (const std::string& rel : fs.files_below(root)) {
                out[std::string(top) + "\\" + rel] = fs.content(root + "\\" + rel).value_or("?");
            }
        }
        return out;
    }

    // Waits until the run (job_finished included) is over, answering its conflict question with
    // `answer` and keeping the question's message.
    void answer_until_over(const JobPtr& job, const std::string& answer) {
        ASSERT_TRUE(eventually([&] {
            if (const auto prompt = open_prompt(*job);
                prompt && prompt->kind == "conflict" && !answer_pending(*job)) {
                asked = prompt->message;
                set_answer(*job, answer);
            }
            return !job->run_active.load();
        })) << "the run never ended";
    }

    void retry(const JobPtr& job, const std::string& answer) {
        asked.clear();
        ASSERT_TRUE(retry_failed(job, host));
        answer_until_over(job, answer);
    }

    std::string asked; // the message of the last question answered
};

class ReturnedSource : public ReturnedSourceTest, public ::testing::WithParamInterface<Row> {};

TEST_P(ReturnedSource, ContinuePlansASourcePutBackAfresh) {
    const Row& row = GetParam();
    for (const auto& [rel, content] : row.before) {
        fs.add_file("C:\\" + rel, content);
    }
    std::vector<std::string> sources;
    for (const std::string& s : row.sources) {
        sources.push_back("C:\\src\\" + s);
    }
    JobPtr job = make_job(Op::move, sources, "C:\\dst", Conflict::ask);
    ASSERT_TRUE(start_job(job, host));
    answer_until_over(job, "cancel");
    ASSERT_EQ(job_status(*job), JobStatus::cancelled);
    ASSERT_EQ(job->instant.load(), 1u) << "the first source went over whole";

    for (const auto& [from, to] : row.put_back) {
        ASSERT_EQ(fs.move_file("C:\\" + from, "C:\\" + to, 0), 0u) << from;
    }
    for (const auto& [rel, content] : row.placed) {
        fs.add_file("C:\\" + rel, content);
    }

    for (const std::string& answer : row.answers) {
        retry(job, answer);
        EXPECT_NE(asked, "") << "the rerun asked no question";
    }
    EXPECT_TRUE(ended_cleanly(*job)) << ::testing::PrintToString(job_errors(*job));
    EXPECT_EQ(disk(), row.after);
    EXPECT_EQ(job->instant.load(), row.instant);
    EXPECT_NE(asked.find(row.asked_about), std::string::npos) << asked;
}

// The rerun of a planned job looks again only at what it could not read; a source among them that
// a stopped rerun moved whole and the user then put back is planned afresh in the same way.
TEST_F(ReturnedSourceTest, ARetryLookingAgainAtUnreadSourcesPlansOnePutBackAfresh) {
    fs.add_file("C:\\src\\x\\one.txt", "x's one");
    fs.add_file("C:\\src\\q\\q.txt", "the new q");
    fs.add_file("C:\\src\\r\\r.txt", "r");
    fs.add_file("C:\\dst\\q.txt", "the user's q");
    fs.fail(FsOp::stat, "C:\\src\\x\\one.txt", win_error::access_denied);
    fs.fail(FsOp::stat, "C:\\src\\q\\q.txt", win_error::access_denied);
    JobPtr job =
        make_job(Op::move, {"C:\\src\\x\\one.txt", "C:\\src\\q\\q.txt", "C:\\src\\r\\r.txt"},
                 "C:\\dst", Conflict::ask);
    run(job);
    ASSERT_EQ(job_errors(*job).size(), 2u) << "one.txt and q.txt could not be read";
    ASSERT_EQ(job->instant.load(), 1u) << "r.txt went over whole";

    fs.clear_faults();
    retry(job, "cancel"); // one.txt goes over whole, then the question on q.txt is cancelled
    ASSERT_EQ(job_status(*job), JobStatus::cancelled);
    ASSERT_TRUE(fs.exists("C:\\dst\\one.txt"));
    ASSERT_EQ(fs.move_file("C:\\dst\\one.txt", "C:\\src\\x\\one.txt", 0), 0u);

    retry(job, "overwrite");
    EXPECT_TRUE(ended_cleanly(*job)) << ::testing::PrintToString(job_errors(*job));
    const Tree after = {
        {"dst\\one.txt", "x's one"}, {"dst\\q.txt", "the new q"}, {"dst\\r.txt", "r"}};
    EXPECT_EQ(disk(), after);
    EXPECT_EQ(job->instant.load(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Engine, ReturnedSource, ::testing::ValuesIn(ROWS), row_name);

} // namespace
} // namespace kestrin::test
