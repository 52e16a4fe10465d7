// The engine's promises under a failure of every kind of file-system call it makes. For a
// copy and a move, with and without verification, with and without permission to replace,
// across volumes and on one volume, each call of copy, move, verify and delete (open, read,
// copy, rename, attribute change, delete, folder create, folder list, volume query) fails in
// turn at its first call and at its middle one, and copies and listings also break off
// midway. Every row then checks what the engine promises:
//   - a source is deleted only once its complete copy exists (and was read back, if asked);
//   - no existing file is replaced unless the item may replace it, and no source is lost;
//   - every failure shows: a job that ends clean has done exactly what the faultless run did;
//   - the job reaches a final status and leaves no file in flight;
// and then once more after a retry of the failed files with the fault gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.hpp"
#include "support/ntfs_case.hpp"

namespace kestrin::test {
namespace {

// ---- the volume queries, with one scripted failure

enum class VolumeQuery { volume_path_name, disk_space, volume_information };
constexpr VolumeQuery VOLUME_QUERIES[] = {VolumeQuery::volume_path_name, VolumeQuery::disk_space,
                                          VolumeQuery::volume_information};

const char* query_name(VolumeQuery q) {
    switch (q) {
    case VolumeQuery::volume_path_name:
        return "volume_path_name";
    case VolumeQuery::disk_space:
        return "disk_space";
    case VolumeQuery::volume_information:
        return "volume_information";
    }
    return "?";
}

class FaultyVolumes final : public Volumes {
public:
    explicit FaultyVolumes(const Volumes& inner) : inner_(inner) {}

    // The nth call (1 = the first) of `query` fails with `code`.
    void fail(VolumeQuery query, std::uint32_t nth, std::uint32_t code) {
        query_ = query;
        nth_ = nth;
        code_ = code;
    }
    [[nodiscard]] std::uint32_t calls(VolumeQuery q) const {
        return seen_[static_cast<int>(q)].load();
    }

    SysResult<std::string> volume_path_name(std::string_view path) const override {
        if (const auto code = hit(VolumeQuery::volume_path_name)) {
            return SysResult<std::string>::failure(*code);
        }
        return inner_.volume_path_name(path);
    }
    SysResult<DiskSpace> disk_space(std::string_view path) const override {
        if (const auto code = hit(VolumeQuery::disk_space)) {
            return SysResult<DiskSpace>::failure(*code);
        }
        return inner_.disk_space(path);
    }
    SysResult<VolumeInformation> volume_information(std::string_view root) const override {
        if (const auto code = hit(VolumeQuery::volume_information)) {
            return SysResult<VolumeInformation>::failure(*code);
        }
        return inner_.volume_information(root);
    }
    std::uint32_t drive_type(std::string_view root) const override {
        return inner_.drive_type(root);
    }
    std::uint32_t logical_drives() const override { return inner_.logical_drives(); }
    StorageQuery query_storage(char letter) const override { return inner_.query_storage(letter); }

private:
    std::optional<std::uint32_t> hit(VolumeQuery q) const {
        const std::uint32_t n = ++seen_[static_cast<int>(q)];
        if (query_ == q && n == nth_) {
            return code_;
        }
        return std::nullopt;
    }

    const Volumes& inner_;
    std::optional<VolumeQuery> query_;
    std::uint32_t nth_ = 0;
    std::uint32_t code_ = 0;
    mutable std::atomic<std::uint32_t> seen_[3] = {0, 0, 0};
};

// ---- the rows

struct Scenario {
    Op op;
    bool verify;
    bool may_replace; // the conflict rule: overwrite, else keep both (rename)
    bool one_volume;  // the destination lies on the sources' volume

    [[nodiscard]] std::string dest() const { return one_volume ? "C:\\dst" : "D:\\dst"; }
    [[nodiscard]] std::string label() const {
        return std::string(op == Op::move ? "move" : "copy") + (verify ? "_verify" : "") +
               (may_replace ? "_overwrite" : "_keepboth") + (one_volume ? "_onevolume" : "");
    }
};

enum class Kind { call, volume, cut_listing, copy_breaks_partial, copy_breaks_removed };

struct Row {
    Kind kind = Kind::call;
    FsOp op = FsOp::attributes;
    VolumeQuery query = VolumeQuery::disk_space;
    std::uint32_t nth = 1; // which call (kind call and volume)
    std::string path{};    // the folder or source (listing cut, broken copy)
    std::uint32_t code = 0;
    std::string label{};
};

const char* op_name(FsOp op) {
    switch (op) {
    case FsOp::attributes:
        return "attributes";
    case FsOp::stat:
        return "stat";
    case FsOp::list_folder:
        return "list_folder";
    case FsOp::create_folder:
        return "create_folder";
    case FsOp::read_file:
        return "read_file";
    case FsOp::write_file:
        return "write_file";
    case FsOp::move_file:
        return "move_file";
    case FsOp::delete_file:
        return "delete_file";
    case FsOp::remove_folder:
        return "remove_folder";
    case FsOp::set_attributes:
        return "set_attributes";
    case FsOp::copy_file:
        return "copy_file";
    case FsOp::open_read:
        return "open_read";
    case FsOp::read:
        return "read";
    case FsOp::full_path:
        return "full_path";
    }
    return "?";
}

// The calls that fail in turn, each with a code it plausibly fails with.
struct CallFault {
    FsOp op;
    std::uint32_t code;
};
constexpr CallFault CALL_FAULTS[] = {
    {FsOp::attributes, win_error::access_denied},
    {FsOp::stat, win_error::access_denied},
    {FsOp::list_folder, win_error::access_denied},
    {FsOp::create_folder, win_error::access_denied},
    {FsOp::copy_file, win_error::disk_full},
    {FsOp::copy_file, win_error::sharing_violation},
    {FsOp::move_file, win_error::access_denied},
    {FsOp::move_file, win_error::not_same_device},
    {FsOp::set_attributes, win_error::access_denied},
    {FsOp::delete_file, win_error::sharing_violation},
    {FsOp::remove_folder, win_error::sharing_violation},
    {FsOp::open_read, win_error::sharing_violation},
    {FsOp::read, win_error::crc},
};

// ---- the world of one run

// The sources, the files the user already has at the destination, and their contents (every
// content is unique, so a content names its file).
const std::map<std::string, std::string> SOURCE_FILES = {
    {"C:\\src\\S\\a.txt", "alpha from the source"}, {"C:\\src\\S\\b.txt", "bravo from the source"},
    {"C:\\src\\S\\ro.txt", "read-only source"},     {"C:\\src\\S\\sub\\c.txt", "charlie"},
    {"C:\\src\\S\\sub\\deep\\d.txt", "delta"},      {"C:\\src\\e.txt", "echo, a file source"},
};
const std::vector<std::string> SOURCES = {"C:\\src\\S", "C:\\src\\e.txt"};

std::map<std::string, std::string> user_files(const Scenario& s) {
    return {{s.dest() + "\\S\\a.txt", "the user's a"},
            {s.dest() + "\\S\\b.txt", "the user's read-only b"},
            {s.dest() + "\\other.txt", "the user's other file"}};
}

// Comparison form of a path as the volume sees it, with or without the long prefix.
std::string key(std::string_view path) {
    if (path.substr(0, 4) == "\\\\?\\") {
        path.remove_prefix(4);
    }
    return ntfs_upper(path);
}

using Tree = std::map<std::string, std::string>; // relative path -> content

struct Outcome {
    JobStatus status = JobStatus::queued;
    bool clean = false;
    Tree src;
    Tree dst;
};

class World {
public:
    FakeFileSystem fs;

    explicit World(const Scenario& s) : scenario_(s), volumes_(fake_volumes_) {
        fake_volumes_.add_drive(FakeDrive{.root = "D:\\"});
        ctx_.fs = &fs;
        ctx_.volumes = &volumes_;
        ctx_.system = &system_;
        ctx_.timing.queue_recheck = std::chrono::milliseconds(2);
        ctx_.timing.wake_wait = std::chrono::milliseconds(2);
        for (const auto& [code, text] : std::map<std::uint32_t, const char*>{
                 {win_error::file_not_found, "The system cannot find the file specified."},
                 {win_error::path_not_found, "The system cannot find the path specified."},
                 {win_error::access_denied, "Access is denied."},
                 {win_error::not_same_device, "The system cannot move the file to a different "
                                              "disk drive."},
                 {win_error::crc, "Data error (cyclic redundancy check)."},
                 {win_error::sharing_violation, "The process cannot access the file because it "
                                                "is being used by another process."},
                 {win_error::file_exists, "The file exists."},
                 {win_error::disk_full, "There is not enough space on the disk."},
                 {win_error::already_exists, "Cannot create a file when that file already "
                                             "exists."},
                 {win_error::not_ready, "The device is not ready."}}) {
            system_.set_message(code, std::string(text) + "\r\n");
        }
        fs.set_chunk_size(4);
        fs.add_folder("C:\\");
        fs.add_folder("D:\\");
        for (const auto& [path, content] : SOURCE_FILES) {
            fs.add_file(path, content);
        }
        fs.put_attributes("C:\\src\\S\\ro.txt", file_attr::readonly | file_attr::archive);
        for (const auto& [path, content] : user_files(s)) {
            fs.add_file(path, content);
        }
        fs.put_attributes(s.dest() + "\\S\\b.txt", file_attr::readonly | file_attr::archive);
        fs.intercept([this](const FsCall& call) { return on_call(call); });
    }

    // The nth call of `op` (on any path) fails with `code`.
    void fail_call(FsOp op, std::uint32_t nth, std::uint32_t code) {
        std::lock_guard lock(mutex_);
        fault_ = CallFault{op, code};
        fault_nth_ = nth;
    }
    void clear_faults() {
        {
            std::lock_guard lock(mutex_);
            fault_.reset();
        }
        fs.clear_faults();
        fs.intercept([this](const FsCall& call) { return on_call(call); });
        volumes_.fail(VolumeQuery::disk_space, 0, 0);
    }
    FaultyVolumes& volumes() { return volumes_; }
    [[nodiscard]] const FaultyVolumes& volumes() const { return volumes_; }

    // Runs the job to its end on this thread, as the job's own thread would (no question is
    // asked and nothing pauses, so nothing can wait here).
    void run() {
        job_ = new_job(ctx_, 1, scenario_.op, SOURCES, scenario_.dest(), "app",
                       scenario_.may_replace ? Conflict::overwrite : Conflict::rename,
                       scenario_.verify, 1);
        {
            std::lock_guard lock(mutex_);
            items_ = job_;
        }
        job_runner(job_, host_);
        ++runs_;
    }
    // Reruns the failed files on a thread of their own, as the command does. Answers false
    // when the rerun did not start or never ended.
    [[nodiscard]] bool retry() { return retry_failed(job_, host_) && wait_run(); }

    [[nodiscard]] Outcome outcome() const {
        return {job_status(*job_), ended_cleanly(*job_), tree("C:\\src"), tree(scenario_.dest())};
    }
    [[nodiscard]] const Job& job() const { return *job_; }

    // Calls per operation, as the fake logged them.
    [[nodiscard]] std::map<FsOp, std::uint32_t> counts() const {
        std::map<FsOp, std::uint32_t> out;
        for (const FsCall& c : fs.calls()) {
            ++out[c.op];
        }
        return out;
    }
    // The path of the nth (1 = first) logged call of `op`.
    [[nodiscard]] std::string nth_path(FsOp op, std::uint32_t nth) const {
        std::uint32_t n = 0;
        for (const FsCall& c : fs.calls()) {
            if (c.op == op && ++n == nth) {
                return c.path;
            }
        }
        return {};
    }

    // What the promises found broken while the job ran.
    [[nodiscard]] std::vector<std::string> violations() const {
        std::lock_guard lock(mutex_);
        return violations_;
    }

    // Checks the promises that hold at the end of every run.
    void check_end(const std::string& when) const {
        SCOPED_TRACE(when);
        const JobStatus status = job_status(*job_);
        EXPECT_TRUE(is_final(status)) << static_cast<int>(status);
        EXPECT_EQ(job_phase(*job_), JobPhase::end);
        for (const FileItemPtr& item : *job_files(*job_)) {
            const FileState st = item->state.load();
            EXPECT_NE(st, FileState::active) << item->name;
            EXPECT_NE(st, FileState::verifying) << item->name;
            EXPECT_NE(st, FileState::pending) << item->name; // nothing cancelled it
        }
        for (const std::string& v : violations()) {
            ADD_FAILURE() << v;
        }
        // The user's files change only where the job may replace them. A replacement is the
        // source's whole content, unless its copy failed, which shows on its item; the source
        // then still holds what was to replace the user's file, so a retry can finish it.
        for (const auto& [path, content] : user_files(scenario_)) {
            const std::optional<std::string> now = fs.content(path);
            if (now == content) {
                continue;
            }
            const std::string name = path.substr(path.rfind('\\') + 1);
            const std::string source = "C:\\src\\S\\" + name;
            const auto original = SOURCE_FILES.find(source);
            ASSERT_TRUE(scenario_.may_replace && original != SOURCE_FILES.end())
                << path << " now holds " << now.value_or("nothing");
            if (now == original->second) {
                continue;
            }
            const FileItemPtr item = item_of_source(source);
            ASSERT_NE(item, nullptr) << path;
            EXPECT_EQ(item->state.load(), FileState::failed)
                << path << " now holds " << now.value_or("nothing");
            EXPECT_EQ(fs.content(source), original->second) << path;
        }
        // No source is lost: a source that is gone is found whole at the destination.
        std::set<std::string> arrived;
        for (const auto& [rel, content] : tree(scenario_.dest())) {
            arrived.insert(content);
        }
        for (const auto& [path, content] : SOURCE_FILES) {
            if (!fs.exists(path)) {
                EXPECT_TRUE(arrived.count(content) != 0) << path << " lost";
            }
        }
    }

private:
    // Waits for the end of the run's finished handling, then for the run's last step (which
    // follows at once). The bounds only turn a hang into a failure.
    [[nodiscard]] bool wait_run() {
        if (!host_.wait_finished(++runs_)) {
            return false;
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (job_->run_active.load()) {
            if (std::chrono::steady_clock::now() > give_up) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

    [[nodiscard]] Tree tree(const std::string& root) const {
        Tree out;
        for (const std::string& rel : fs.files_below(root)) {
            out[rel] = fs.content(root + "\\" + rel).value_or("?");
        }
        return out;
    }

    void violation(std::string text) {
        std::lock_guard lock(mutex_);
        violations_.push_back(std::move(text));
    }

    // The item of a job whose source is `path` (long or plain form), if any.
    [[nodiscard]] FileItemPtr item_of_source(std::string_view path) const {
        JobPtr job;
        {
            std::lock_guard lock(mutex_);
            job = items_;
        }
        if (!job) {
            return nullptr;
        }
        for (const FileItemPtr& item : *job_files(*job)) {
            if (key(item->src) == key(path)) {
                return item;
            }
        }
        return nullptr;
    }

    [[nodiscard]] bool is_users_file(std::string_view path) const {
        for (const auto& [p, content] : user_files(scenario_)) {
            if (key(p) == key(path)) {
                return true;
            }
        }
        return false;
    }

    // Watches every call for a broken promise, then applies the scripted failure.
    std::optional<std::uint32_t> on_call(const FsCall& call) {
        if (call.op == FsOp::delete_file) {
            check_source_delete(call.path);
        }
        if (!scenario_.may_replace && is_users_file(call.path2)) {
            const bool replaces =
                (call.op == FsOp::copy_file && (call.flags & copy_flag::fail_if_exists) == 0) ||
                (call.op == FsOp::move_file && (call.flags & move_flag::replace_existing) != 0);
            if (replaces) {
                violation("may replace the user's " + call.path2);
            }
        }
        std::lock_guard lock(mutex_);
        if (fault_ && fault_->op == call.op && ++fault_seen_ == fault_nth_) {
            return fault_->code;
        }
        return std::nullopt;
    }

    // A source file may go only once its complete copy is at its target, read back when the
    // job verifies.
    void check_source_delete(const std::string& path) {
        const auto original =
            std::find_if(SOURCE_FILES.begin(), SOURCE_FILES.end(),
                         [&](const auto& entry) { return key(entry.first) == key(path); });
        if (original == SOURCE_FILES.end()) {
            return;
        }
        const FileItemPtr item = item_of_source(path);
        if (!item) {
            violation("deletes " + path + ", which no item copied");
            return;
        }
        if (fs.content(item->dst) != original->second) {
            violation("deletes " + path + " before its copy is whole");
            return;
        }
        if (scenario_.verify) {
            // The target was opened for reading after its last copy.
            bool read_back = false;
            for (const FsCall& c : fs.calls()) {
                if (c.op == FsOp::copy_file && key(c.path2) == key(item->dst)) {
                    read_back = false;
                } else if (c.op == FsOp::open_read && key(c.path) == key(item->dst)) {
                    read_back = true;
                }
            }
            if (!read_back) {
                violation("deletes " + path + " before its copy was read back");
            }
        }
    }

    Scenario scenario_;
    FakeVolumes fake_volumes_;
    FaultyVolumes volumes_;
    FakeSystem system_;
    TestHost host_;
    EngineContext ctx_;
    JobPtr job_;
    int runs_ = 0; // runs started, the first and the retry

    mutable std::mutex mutex_;
    JobPtr items_; // the job whose items the watcher looks up
    std::optional<CallFault> fault_;
    std::uint32_t fault_nth_ = 0;
    std::uint32_t fault_seen_ = 0;
    std::vector<std::string> violations_;
};

// The first and the middle call out of `count`, without repeats.
std::vector<std::uint32_t> first_and_middle(std::uint32_t count) {
    if (count == 0) {
        return {};
    }
    const std::uint32_t middle = (count + 1) / 2;
    return middle == 1 ? std::vector<std::uint32_t>{1} : std::vector<std::uint32_t>{1, middle};
}

// Every row of one scenario, from the calls of its faultless run.
std::vector<Row> rows_of(const World& baseline) {
    std::vector<Row> rows;
    const std::map<FsOp, std::uint32_t> counts = baseline.counts();
    const auto count_of = [&](FsOp op) {
        const auto it = counts.find(op);
        return it == counts.end() ? 0u : it->second;
    };
    for (const CallFault& f : CALL_FAULTS) {
        for (const std::uint32_t nth : first_and_middle(count_of(f.op))) {
            rows.push_back(Row{.kind = Kind::call,
                               .op = f.op,
                               .nth = nth,
                               .code = f.code,
                               .label = std::string(op_name(f.op)) + " #" + std::to_string(nth) +
                                        " fails with " + std::to_string(f.code)});
        }
    }
    for (const VolumeQuery q : VOLUME_QUERIES) {
        for (const std::uint32_t nth : first_and_middle(baseline.volumes().calls(q))) {
            rows.push_back(
                Row{.kind = Kind::volume,
                    .query = q,
                    .nth = nth,
                    .code = win_error::not_ready,
                    .label = std::string(query_name(q)) + " #" + std::to_string(nth) + " fails"});
        }
    }
    for (const std::uint32_t nth : first_and_middle(count_of(FsOp::list_folder))) {
        const std::string path = baseline.nth_path(FsOp::list_folder, nth);
        rows.push_back(Row{.kind = Kind::cut_listing,
                           .path = path,
                           .code = win_error::crc,
                           .label = "listing of " + path + " breaks off"});
    }
    for (const std::uint32_t nth : first_and_middle(count_of(FsOp::copy_file))) {
        const std::string path = baseline.nth_path(FsOp::copy_file, nth);
        rows.push_back(Row{.kind = Kind::copy_breaks_partial,
                           .path = path,
                           .code = win_error::disk_full,
                           .label = "copy of " + path + " breaks, part left"});
        rows.push_back(Row{.kind = Kind::copy_breaks_removed,
                           .path = path,
                           .code = win_error::disk_full,
                           .label = "copy of " + path + " breaks, nothing left"});
    }
    return rows;
}

class FaultMatrix : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultMatrix, EveryFailureKeepsThePromises) {
    const Scenario s = GetParam();

    World baseline(s);
    baseline.run();
    ASSERT_TRUE(baseline.outcome().clean) << ::testing::PrintToString(job_errors(baseline.job()));
    baseline.check_end("the faultless run");
    const Outcome expected = baseline.outcome();

    const std::vector<Row> rows = rows_of(baseline);
    ASSERT_GE(rows.size(), 20u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        World w(s);
        switch (row.kind) {
        case Kind::call:
            w.fail_call(row.op, row.nth, row.code);
            break;
        case Kind::volume:
            w.volumes().fail(row.query, row.nth, row.code);
            break;
        case Kind::cut_listing:
            w.fs.cut_listing(row.path, 1, row.code);
            break;
        case Kind::copy_breaks_partial:
            w.fs.fail_copy_at(row.path, 2, row.code, LeftTarget::partial, 1);
            break;
        case Kind::copy_breaks_removed:
            w.fs.fail_copy_at(row.path, 2, row.code, LeftTarget::removed, 1);
            break;
        }
        w.run();
        w.check_end("the run with the fault");
        const Outcome got = w.outcome();
        if (got.clean) {
            // Nothing was said, so nothing may be missing or different.
            EXPECT_EQ(got.dst, expected.dst);
            EXPECT_EQ(got.src, expected.src);
            continue;
        }

        // The fault is gone: a retry of the failed files keeps every promise, and what still
        // fails is not blocked by a leftover of the job's own.
        w.clear_faults();
        const FileListPtr files = job_files(w.job());
        if (std::any_of(files->begin(), files->end(), [](const FileItemPtr& item) {
                return item->state.load() == FileState::failed;
            })) {
            ASSERT_TRUE(w.retry()) << "the retry never ended";
            w.check_end("the retry");
            for (const FileItemPtr& item : *job_files(w.job())) {
                if (item->state.load() != FileState::failed) {
                    continue;
                }
                if (item_error(*item) == "The file exists.") {
                    const std::optional<std::string> there = w.fs.content(item->dst);
                    bool users = false;
                    for (const auto& [path, content] : user_files(s)) {
                        users = users || there == content;
                    }
                    EXPECT_TRUE(users) << item->name << " is blocked by " << there.value_or("");
                }
            }
        }
    }
}

std::vector<Scenario> all_scenarios() {
    std::vector<Scenario> out;
    for (const Op op : {Op::copy, Op::move}) {
        for (const bool verify : {false, true}) {
            for (const bool may_replace : {false, true}) {
                for (const bool one_volume : {false, true}) {
                    out.push_back(Scenario{op, verify, may_replace, one_volume});
                }
            }
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Engine, FaultMatrix, ::testing::ValuesIn(all_scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& p) {
                             return p.param.label();
                         });

// A source that cannot be read, a listing that breaks off or cannot be opened, or a folder that
// cannot be created, leaves files that no item holds: a retry with the fault gone reads, lists
// and creates again, and must then leave exactly what the faultless run left, the job ending
// clean.
class FaultMatrixUnfinishedPlan : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultMatrixUnfinishedPlan, ARetryWithTheFaultGoneEndsWhereTheFaultlessRunDid) {
    const Scenario s = GetParam();

    World baseline(s);
    baseline.run();
    ASSERT_TRUE(baseline.outcome().clean) << ::testing::PrintToString(job_errors(baseline.job()));
    const Outcome expected = baseline.outcome();

    std::vector<Row> rows;
    for (const Row& row : rows_of(baseline)) {
        const bool plan_call =
            row.kind == Kind::call &&
            (row.op == FsOp::stat || row.op == FsOp::list_folder || row.op == FsOp::create_folder);
        if (row.kind == Kind::cut_listing || plan_call) {
            rows.push_back(row);
        }
    }
    ASSERT_FALSE(rows.empty());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        World w(s);
        if (row.kind == Kind::cut_listing) {
            w.fs.cut_listing(row.path, 1, row.code);
        } else {
            w.fail_call(row.op, row.nth, row.code);
        }
        w.run();
        w.check_end("the run with the fault");
        if (w.outcome().clean) {
            continue; // nothing was missed (the other test holds it to the faultless run)
        }

        w.clear_faults();
        ASSERT_TRUE(w.retry()) << "the retry never ended";
        w.check_end("the retry");
        const Outcome got = w.outcome();
        EXPECT_TRUE(got.clean) << ::testing::PrintToString(job_errors(w.job()));
        EXPECT_EQ(got.dst, expected.dst);
        EXPECT_EQ(got.src, expected.src);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, FaultMatrixUnfinishedPlan, ::testing::ValuesIn(all_scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& p) {
                             return p.param.label();
                         });

} // namespace
} // namespace kestrin::test
