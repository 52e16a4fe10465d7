// The engine's promises under a failure of every kind of file-system call it makes. For a
// copy and a move, with and without verification, with and without permission to replace,
// across volumes and on one volume, each call of copy, move, verify and delete (open, read,
// copy, rename, attribute change, delete, folder create, folder list, volume query) fails in
// turn at its first call and at its middle one, copies and listings also break off midway,
// and the job is cancelled in the middle of a copy. Further scenarios take the faults through
// several copy workers, a large file (copied on the job thread without system buffering) and
// the other conflict rules (skip, newer, and a question the user answers).
//
// The faultless run is first held to what the world and the rules say by themselves: the
// destination holds every source's content, file for file, and the job's counts are the
// tree's. Every row then checks that its fault did happen, and what the engine promises:
//   - a source is deleted only once its complete copy exists (and was read back, if asked);
//   - no existing file is replaced unless the item may replace it, and no source is lost;
//   - every failure shows: a job that ends clean has done exactly what is expected;
//   - the job reaches a final status and leaves no file in flight;
// and then once more after a retry of the failed files with the fault gone. A fault met while
// files were being copied is then mended by the retry: the job ends clean with exactly the
// expected trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/copy_file.hpp"
#include "engine/snapshot.hpp"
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
    // The scripted failure happened.
    [[nodiscard]] bool fired() const { return query_ && nth_ != 0 && calls(*query_) >= nth_; }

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
    // Further paths of the engine, all off in the plain scenarios.
    std::optional<Conflict> conflict{}; // a rule other than may_replace gives
    std::string answer{};               // the user's answer when the rule is to ask
    std::uint64_t workers = 1;          // copy workers for the small files
    bool large = false;                 // a source of LARGE_CONTENT's size joins the tree
    bool twins = false;                 // the sources of TWIN_FILES join: names given twice

    // The job's conflict rule.
    [[nodiscard]] Conflict rule() const {
        return conflict.value_or(may_replace ? Conflict::overwrite : Conflict::rename);
    }
    // The rule the existing files meet: the user's answer when the job asks.
    [[nodiscard]] Conflict applied() const {
        if (rule() == Conflict::ask) {
            return parse_conflict(answer).value_or(Conflict::ask);
        }
        return rule();
    }
    [[nodiscard]] std::string dest() const { return one_volume ? "C:\\dst" : "D:\\dst"; }
    [[nodiscard]] std::string label() const {
        std::string rule_part = may_replace ? "_overwrite" : "_keepboth";
        if (conflict) {
            rule_part = "_" + std::string(conflict_name(*conflict)) +
                        (answer.empty() ? "" : "_answered_" + answer);
        }
        return std::string(op == Op::move ? "move" : "copy") + (verify ? "_verify" : "") +
               rule_part + (one_volume ? "_onevolume" : "") +
               (workers > 1 ? "_workers" + std::to_string(workers) : "") + (large ? "_large" : "") +
               (twins ? "_twins" : "");
    }
};

// Failure messages name a scenario by its label.
void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.label();
}

// call: the nth call of an operation fails; volume: the nth volume query fails; cut_listing:
// a folder's listing breaks off; copy_breaks_*: a copy fails at a chunk, leaving part of its
// target or none; path_call: the nth call of an operation on one path fails; cancel: the user
// cancels the job while a chunk of a copy is written.
enum class Kind {
    call,
    volume,
    cut_listing,
    copy_breaks_partial,
    copy_breaks_removed,
    path_call,
    cancel
};

struct Row {
    Kind kind = Kind::call;
    FsOp op = FsOp::attributes;
    VolumeQuery query = VolumeQuery::disk_space;
    std::uint32_t nth = 1; // which call (kind call, volume and path_call)
    std::string path{};    // the folder or source (listing cut, broken copy, path call, cancel)
    std::uint32_t code = 0;
    std::string label{};
    std::uint64_t chunk = 2;   // the chunk of a broken copy or a cancel
    bool mends_itself = false; // the engine gets over the fault within the run: it ends clean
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
    case FsOp::find_entry:
        return "find_entry";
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
// The sources of the scenarios with twins: a second e.txt, two folders T, and a file T, each
// after the source whose name it repeats. None meets a file of the user's; one plan gives each
// repeated name the next free number (a folder merges into the folder of its name), whatever
// the rule and the volume.
const std::map<std::string, std::string> TWIN_FILES = {
    {"C:\\src\\T\\t.txt", "tango of the first T"},
    {"C:\\src\\y\\e.txt", "echo from y, the second e.txt"},
    {"C:\\src\\y\\T\\t.txt", "tango of the second T"},
    {"C:\\src\\y\\T\\u.txt", "uniform, only in the second T"},
    {"C:\\src\\z\\T", "a file named as the folders T"},
};
const std::vector<std::string> TWIN_SOURCES = {"C:\\src\\T", "C:\\src\\y\\e.txt", "C:\\src\\y\\T",
                                               "C:\\src\\z\\T"};
// Where each twin file lands, below the destination.
const std::map<std::string, std::string> TWIN_TARGETS = {
    {"C:\\src\\T\\t.txt", "T\\t.txt"},
    {"C:\\src\\y\\e.txt", "e (2).txt"},
    {"C:\\src\\y\\T\\t.txt", "T\\t (2).txt"},
    {"C:\\src\\y\\T\\u.txt", "T\\u.txt"},
    {"C:\\src\\z\\T", "T (2)"},
};

std::vector<std::string> sources_of(const Scenario& s) {
    std::vector<std::string> out = SOURCES;
    if (s.twins) {
        out.insert(out.end(), TWIN_SOURCES.begin(), TWIN_SOURCES.end());
    }
    return out;
}

// The source that is newer than the user's file of its name; the other one (b.txt) is as old.
const std::string NEWER_SOURCE = "C:\\src\\S\\a.txt";

// The large source of the scenarios that have one: big enough for the job thread and for a
// copy without system buffering, described rather than held, and copied in a few chunks.
const std::string LARGE_SOURCE = "C:\\src\\S\\big.bin";
constexpr Generated LARGE_CONTENT{UNBUFFERED_MIN_SIZE, 41};
constexpr std::uint64_t LARGE_CHUNK = 8ull << 20;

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

// What a file holds, in a form that compares: its content, or the description of a generated
// content (a large file is never expanded). None when there is no file.
std::string held_text(const Generated& g) {
    return "<" + std::to_string(g.size) + " generated bytes, seed " + std::to_string(g.seed) + ">";
}
std::optional<std::string> held(const FakeFileSystem& fs, std::string_view path) {
    if (const std::optional<Generated> g = fs.generated_content(path)) {
        return held_text(*g);
    }
    return fs.content(path);
}

// Every source file with what it holds (the large one included when the scenario has it).
std::map<std::string, std::string> source_files(const Scenario& s) {
    std::map<std::string, std::string> out = SOURCE_FILES;
    if (s.large) {
        out[LARGE_SOURCE] = held_text(LARGE_CONTENT);
    }
    if (s.twins) {
        out.insert(TWIN_FILES.begin(), TWIN_FILES.end());
    }
    return out;
}
std::uint64_t source_size(const std::string& path) {
    if (path == LARGE_SOURCE) {
        return LARGE_CONTENT.size;
    }
    const auto twin = TWIN_FILES.find(path);
    return twin != TWIN_FILES.end() ? twin->second.size() : SOURCE_FILES.at(path).size();
}

using Tree = std::map<std::string, std::string>; // relative path -> what the file holds

struct Outcome {
    JobStatus status = JobStatus::queued;
    bool clean = false;
    Tree src;
    Tree dst;
};

// What a faultless job must leave behind, worked out from the world and the rules alone, never
// from a run of the engine: the trees and the job's counts.
struct Expected {
    Tree src;
    Tree dst;
    std::uint64_t files = 0;   // items transferred
    std::uint64_t skipped = 0; // items the conflict rule left out
    std::uint64_t bytes = 0;   // the transferred items' sizes
    std::uint64_t instant = 0; // whole sources moved by one rename
};

Expected expected_end(const Scenario& s) {
    Expected e;
    const std::string src_root = "C:\\src\\";
    std::set<std::string> taken; // destination files of the user's
    for (const auto& [path, content] : user_files(s)) {
        const std::string rel = path.substr(s.dest().size() + 1);
        e.dst[rel] = content;
        taken.insert(rel);
    }
    for (const auto& [path, content] : source_files(s)) {
        const std::string rel = path.substr(src_root.size());
        const auto twin = TWIN_TARGETS.find(path);
        std::string target = twin != TWIN_TARGETS.end() ? twin->second : rel;
        bool left_out = false;
        if (taken.count(rel) != 0) {
            switch (s.applied()) {
            case Conflict::overwrite:
                break;
            case Conflict::rename: // "a.txt" -> "a (2).txt"
                target = rel.substr(0, rel.rfind('.')) + " (2)" + rel.substr(rel.rfind('.'));
                break;
            case Conflict::skip:
                left_out = true;
                break;
            case Conflict::newer:
                left_out = path != NEWER_SOURCE;
                break;
            case Conflict::ask:
                ADD_FAILURE() << "a question without an answer";
                break;
            }
        }
        if (left_out) {
            e.src[rel] = content;
            ++e.skipped;
            continue;
        }
        e.dst[target] = content;
        if (s.op == Op::copy) {
            e.src[rel] = content;
        }
        // A move on one volume renames a whole source whose name is free at the destination
        // (e.txt, and the first T with its one file; the folder S meets the user's S and goes
        // file by file, and so do the twins, each meeting the source of its name).
        if (s.op == Op::move && s.one_volume && (rel == "e.txt" || rel == "T\\t.txt")) {
            ++e.instant;
            continue;
        }
        ++e.files;
        e.bytes += source_size(path);
    }
    return e;
}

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
        for (const auto& [path, content] : source_files(s)) {
            if (path != LARGE_SOURCE) {
                fs.add_file(path, content);
            }
        }
        fs.put_attributes("C:\\src\\S\\ro.txt", file_attr::readonly | file_attr::archive);
        if (s.large) {
            fs.add_file(LARGE_SOURCE, LARGE_CONTENT);
            fs.set_chunk_size(LARGE_SOURCE, LARGE_CHUNK);
        }
        for (const auto& [path, content] : user_files(s)) {
            fs.add_file(path, content);
        }
        fs.put_attributes(s.dest() + "\\S\\b.txt", file_attr::readonly | file_attr::archive);
        const std::uint64_t then = fs.last_write_of(NEWER_SOURCE).value_or(0);
        fs.put_times(NEWER_SOURCE, then, then + 300'000'000); // 30 s newer
        fs.intercept([this](const FsCall& call) { return on_call(call); });
        host_.on_dirty = [this] { answer_question(); };
    }

    // The nth call of `op` (on any path) fails with `code`.
    void fail_call(FsOp op, std::uint32_t nth, std::uint32_t code) {
        std::lock_guard lock(mutex_);
        fault_ = CallFault{op, code};
        fault_nth_ = nth;
    }
    // The user cancels the job when chunk `chunk` of the copy from `source` has been written.
    void cancel_at(const std::string& source, std::uint64_t chunk) {
        fs.on_chunk(source, chunk, [this](const ChunkEvent&) {
            JobPtr job;
            {
                std::lock_guard lock(mutex_);
                job = items_;
                cancelled_ = true;
            }
            job->cancel.store(true);
            job->paused.store(false);
            notify_job(*job);
        });
    }
    // Arms the fault of a row.
    void arm(const Row& row) {
        switch (row.kind) {
        case Kind::call:
            fail_call(row.op, row.nth, row.code);
            break;
        case Kind::volume:
            volumes_.fail(row.query, row.nth, row.code);
            break;
        case Kind::cut_listing:
            fs.cut_listing(row.path, 1, row.code);
            break;
        case Kind::copy_breaks_partial:
            fs.fail_copy_at(row.path, row.chunk, row.code, LeftTarget::partial, 1);
            break;
        case Kind::copy_breaks_removed:
            fs.fail_copy_at(row.path, row.chunk, row.code, LeftTarget::removed, 1);
            break;
        case Kind::path_call:
            fs.fail(row.op, row.path, row.code, row.nth);
            break;
        case Kind::cancel:
            cancel_at(row.path, row.chunk);
            break;
        }
    }
    // Whether the armed fault happened: a call failed, a listing or a copy broke off, or the
    // cancel came. A fault that never comes would leave a faultless run to be checked.
    [[nodiscard]] bool fault_fired() const {
        std::lock_guard lock(mutex_);
        return (fault_ && fault_seen_ >= fault_nth_) || cancelled_ || volumes_.fired() ||
               fs.faults_fired() != 0;
    }
    // Whether the armed fault met the job while it was copying (after its plan was made), as
    // opposed to while it was planning.
    [[nodiscard]] bool fault_while_copying(const Row& row) const {
        switch (row.kind) {
        case Kind::call: {
            std::lock_guard lock(mutex_);
            return fault_phase_ == JobPhase::copy || fault_phase_ == JobPhase::cleanup;
        }
        case Kind::volume:
        case Kind::cut_listing:
            return false;
        case Kind::copy_breaks_partial:
        case Kind::copy_breaks_removed:
        case Kind::path_call:
        case Kind::cancel:
            return true;
        }
        return false;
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
    [[nodiscard]] const Scenario& scenario() const { return scenario_; }

    // Runs the job to its end on this thread, as the job's own thread would (nothing pauses,
    // and the question of the rule "ask" is answered as it opens, so nothing can wait here).
    void run() {
        job_ = new_job(ctx_, 1, scenario_.op, sources_of(scenario_), scenario_.dest(), "app",
                       scenario_.rule(), scenario_.verify, scenario_.workers);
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
    // The job asked the user about the existing files.
    [[nodiscard]] bool asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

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
    // Whether any logged call of `op` was on `path`.
    [[nodiscard]] bool called(FsOp op, std::string_view path) const {
        const std::vector<FsCall> calls = fs.calls();
        return std::any_of(calls.begin(), calls.end(),
                           [&](const FsCall& c) { return c.op == op && key(c.path) == key(path); });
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
            if (status != JobStatus::cancelled) {
                EXPECT_NE(st, FileState::pending) << item->name; // nothing cancelled it
            }
        }
        for (const std::string& v : violations()) {
            ADD_FAILURE() << v;
        }
        // The user's files change only where the job may replace them. A replacement is the
        // source's whole content, unless its copy failed, which shows on its item, or was
        // cancelled, which leaves its item to do; the source then still holds what was to
        // replace the user's file, so a retry can finish it.
        const std::map<std::string, std::string> sources = source_files(scenario_);
        for (const auto& [path, content] : user_files(scenario_)) {
            const std::optional<std::string> now = held(fs, path);
            if (now == content) {
                continue;
            }
            const std::string name = path.substr(path.rfind('\\') + 1);
            const std::string source = "C:\\src\\S\\" + name;
            const auto original = sources.find(source);
            ASSERT_TRUE(may_replace(path) && original != sources.end())
                << path << " now holds " << now.value_or("nothing");
            if (now == original->second) {
                continue;
            }
            const FileItemPtr item = item_of_source(source);
            ASSERT_NE(item, nullptr) << path;
            const FileState st = item->state.load();
            EXPECT_TRUE(st == FileState::failed ||
                        (st == FileState::pending && status == JobStatus::cancelled))
                << path << " now holds " << now.value_or("nothing") << ", its item is "
                << static_cast<int>(st);
            EXPECT_EQ(held(fs, source), original->second) << path;
        }
        // No source is lost: a source that is gone is found whole at the destination.
        std::set<std::string> arrived;
        for (const auto& [rel, content] : tree(scenario_.dest())) {
            arrived.insert(content);
        }
        for (const auto& [path, content] : sources) {
            if (!fs.exists(path)) {
                EXPECT_TRUE(arrived.count(content) != 0) << path << " lost";
            }
        }
    }

    // Checks the job's counts against the expected ones.
    void check_counts(const Expected& want, const std::string& when) const {
        SCOPED_TRACE(when);
        const JobSnapshot snap = snapshot(*job_);
        EXPECT_EQ(snap.total_files, want.files);
        EXPECT_EQ(snap.done_files, want.files);
        EXPECT_EQ(snap.skipped, want.skipped);
        EXPECT_EQ(snap.failed, 0u);
        EXPECT_EQ(snap.pending, 0u);
        EXPECT_EQ(snap.total_bytes, want.bytes);
        EXPECT_EQ(snap.done_bytes, want.bytes);
        EXPECT_EQ(snap.instant, want.instant);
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
            out[rel] = held(fs, root + "\\" + rel).value_or("?");
        }
        return out;
    }

    void violation(std::string text) {
        std::lock_guard lock(mutex_);
        violations_.push_back(std::move(text));
    }

    // Answers the job's question about existing files as the scenario says, the moment the
    // job asks it (the job tells the host as it opens the question).
    void answer_question() {
        if (scenario_.rule() != Conflict::ask) {
            return;
        }
        JobPtr job;
        {
            std::lock_guard lock(mutex_);
            job = items_;
        }
        if (!job) {
            return;
        }
        bool open = false;
        {
            std::lock_guard lock(job->prompt_lock);
            open = job->prompt && job->prompt->kind == "conflict";
        }
        if (open) {
            {
                std::lock_guard lock(mutex_);
                asked_ = true;
            }
            set_answer(*job, scenario_.answer);
        }
    }

    [[nodiscard]] bool cancel_requested() const {
        std::lock_guard lock(mutex_);
        return items_ && items_->cancel.load();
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

    // Whether the job may replace the user's file at `path`: by the rule the file meets; for
    // "newer", the older b.txt only when a time could not be read (a failed stat), which
    // the rule takes as leave to replace.
    [[nodiscard]] bool may_replace(std::string_view path) const {
        const std::string upper = key(path);
        const bool a = upper == key(scenario_.dest() + "\\S\\a.txt");
        const bool b = upper == key(scenario_.dest() + "\\S\\b.txt");
        switch (scenario_.applied()) {
        case Conflict::overwrite:
            return a || b;
        case Conflict::newer: {
            std::lock_guard lock(mutex_);
            return a || (b && stat_failed_);
        }
        case Conflict::skip:
        case Conflict::rename:
        case Conflict::ask:
            return false;
        }
        return false;
    }

    // Watches every call for a broken promise, then applies the scripted failure.
    std::optional<std::uint32_t> on_call(const FsCall& call) {
        if (call.op == FsOp::delete_file) {
            check_source_delete(call.path);
        }
        if (is_users_file(call.path2) && !may_replace(call.path2)) {
            const bool replaces =
                (call.op == FsOp::copy_file && (call.flags & copy_flag::fail_if_exists) == 0) ||
                (call.op == FsOp::move_file && (call.flags & move_flag::replace_existing) != 0);
            if (replaces) {
                violation("may replace the user's " + call.path2);
            }
        }
        std::lock_guard lock(mutex_);
        if (fault_ && fault_->op == call.op && ++fault_seen_ == fault_nth_) {
            fault_phase_ = items_ ? job_phase(*items_) : JobPhase::queue;
            stat_failed_ = stat_failed_ || call.op == FsOp::stat;
            return fault_->code;
        }
        return std::nullopt;
    }

    // A source file may go only once its complete copy is at its target, read back when the
    // job verifies.
    void check_source_delete(const std::string& path) {
        const std::map<std::string, std::string> sources = source_files(scenario_);
        const auto original = std::find_if(sources.begin(), sources.end(), [&](const auto& entry) {
            return key(entry.first) == key(path);
        });
        if (original == sources.end()) {
            return;
        }
        const FileItemPtr item = item_of_source(path);
        if (!item) {
            violation("deletes " + path + ", which no item copied");
            return;
        }
        if (held(fs, item->dst) != original->second) {
            violation("deletes " + path + " before its copy is whole");
            return;
        }
        if (scenario_.verify) {
            // The target was opened for reading after its last copy, and every read of it
            // since succeeded. The fake logs a call before a fault can fail it, so a call
            // counts by how it ended. A cancel that comes between the copy and its read-back
            // skips the read-back (the complete copy counts as done), so a move then removes
            // its source unread; a read-back that was tried must have succeeded.
            bool tried = false;
            bool read_back = false;
            for (const FsCall& c : fs.calls()) {
                if (key(c.path2.empty() ? c.path : c.path2) != key(item->dst)) {
                    continue;
                }
                if (c.op == FsOp::copy_file) {
                    tried = false;
                    read_back = false;
                } else if (c.op == FsOp::open_read) {
                    tried = true;
                    read_back = c.result == 0u;
                } else if (c.op == FsOp::read && c.result != 0u) {
                    read_back = false;
                }
            }
            const bool skipped_by_cancel = !tried && cancel_requested();
            if (!read_back && !skipped_by_cancel) {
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
    JobPhase fault_phase_ = JobPhase::queue; // the job's phase when the call fault fired
    bool stat_failed_ = false;               // a stat call was made to fail
    bool cancelled_ = false;                 // the cancel of a row came
    bool asked_ = false;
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

// The rows of the large file. Its unbuffered copy refused at once or midway is copied once more
// with buffering within the run; its copy breaking off and a cancel during it wait for a
// retry. On one volume a move renames it, and a rename refused as crossing devices becomes a
// copy within the run.
std::vector<Row> large_rows(const World& baseline) {
    std::vector<Row> rows;
    if (baseline.called(FsOp::copy_file, LARGE_SOURCE)) {
        rows.push_back(Row{.kind = Kind::path_call,
                           .op = FsOp::copy_file,
                           .path = LARGE_SOURCE,
                           .code = win_error::invalid_parameter,
                           .label = "the unbuffered copy of the large file is refused",
                           .mends_itself = true});
        rows.push_back(Row{.kind = Kind::copy_breaks_partial,
                           .path = LARGE_SOURCE,
                           .code = win_error::not_supported,
                           .label = "the unbuffered copy of the large file is refused midway",
                           .mends_itself = true});
        rows.push_back(Row{.kind = Kind::copy_breaks_partial,
                           .path = LARGE_SOURCE,
                           .code = win_error::disk_full,
                           .label = "copy of the large file breaks, part left"});
        rows.push_back(Row{.kind = Kind::copy_breaks_removed,
                           .path = LARGE_SOURCE,
                           .code = win_error::disk_full,
                           .label = "copy of the large file breaks, nothing left"});
        rows.push_back(Row{.kind = Kind::cancel,
                           .path = LARGE_SOURCE,
                           .label = "the job is cancelled while the large file is copied"});
    } else if (baseline.called(FsOp::move_file, LARGE_SOURCE)) {
        rows.push_back(Row{.kind = Kind::path_call,
                           .op = FsOp::move_file,
                           .path = LARGE_SOURCE,
                           .code = win_error::not_same_device,
                           .label = "the rename of the large file crosses devices",
                           .mends_itself = true});
    } else {
        ADD_FAILURE() << "the faultless run never copied nor renamed the large file";
    }
    return rows;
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
        rows.push_back(Row{.kind = Kind::cancel,
                           .path = path,
                           .label = "the job is cancelled while " + path + " is copied",
                           .chunk = 1});
    }
    if (baseline.scenario().large) {
        const std::vector<Row> large = large_rows(baseline);
        rows.insert(rows.end(), large.begin(), large.end());
    }
    return rows;
}

class FaultMatrix : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultMatrix, EveryFailureKeepsThePromises) {
    const Scenario s = GetParam();
    const Expected want = expected_end(s);

    // The faultless run does what the world and the rules say, whatever the engine thinks.
    World baseline(s);
    baseline.run();
    ASSERT_TRUE(baseline.outcome().clean) << ::testing::PrintToString(job_errors(baseline.job()));
    baseline.check_end("the faultless run");
    const Outcome expected = baseline.outcome();
    EXPECT_EQ(expected.dst, want.dst) << "the faultless run";
    EXPECT_EQ(expected.src, want.src) << "the faultless run";
    baseline.check_counts(want, "the faultless run");
    EXPECT_EQ(baseline.asked(), s.rule() == Conflict::ask);
    ASSERT_FALSE(::testing::Test::HasFailure()) << "the faultless run is no reference";

    const std::vector<Row> rows = rows_of(baseline);
    ASSERT_GE(rows.size(), 20u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        World w(s);
        w.arm(row);
        w.run();
        EXPECT_TRUE(w.fault_fired()) << "the fault never happened";
        w.check_end("the run with the fault");
        const Outcome got = w.outcome();
        if (row.kind == Kind::cancel) {
            EXPECT_EQ(got.status, JobStatus::cancelled);
        }
        if (row.mends_itself) {
            EXPECT_TRUE(got.clean) << ::testing::PrintToString(job_errors(w.job()));
        }
        if (got.clean) {
            // Nothing was said, so nothing may be missing or different.
            EXPECT_EQ(got.dst, want.dst);
            EXPECT_EQ(got.src, want.src);
            continue;
        }

        // The fault is gone: a retry of the failed files keeps every promise, and what still
        // fails is not blocked by a leftover of the job's own. A fault met while copying
        // leaves the plan whole, so the retry must end exactly like the faultless run.
        const bool mendable = w.fault_while_copying(row);
        w.clear_faults();
        const FileListPtr files = job_files(w.job());
        if (!std::any_of(files->begin(), files->end(), [](const FileItemPtr& item) {
                return item->state.load() == FileState::failed ||
                       item->state.load() == FileState::pending;
            })) {
            EXPECT_FALSE(mendable) << "the job did not end clean, yet leaves nothing to retry: "
                                   << ::testing::PrintToString(job_errors(w.job()));
            continue;
        }
        ASSERT_TRUE(w.retry()) << "the retry never ended";
        w.check_end("the retry");
        if (mendable) {
            const Outcome after = w.outcome();
            EXPECT_TRUE(after.clean)
                << "the retry: " << ::testing::PrintToString(job_errors(w.job()));
            EXPECT_EQ(after.dst, want.dst) << "the retry";
            EXPECT_EQ(after.src, want.src) << "the retry";
            w.check_counts(want, "the retry");
        }
        for (const FileItemPtr& item : *job_files(w.job())) {
            if (item->state.load() != FileState::failed) {
                continue;
            }
            if (item_error(*item) == "The file exists.") {
                const std::optional<std::string> there = held(w.fs, item->dst);
                bool users = false;
                for (const auto& [path, content] : user_files(s)) {
                    users = users || there == content;
                }
                EXPECT_TRUE(users) << item->name << " is blocked by " << there.value_or("");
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
    // Several workers, the large file, and the other conflict rules, each met by every fault.
    const auto more = [&](Op op, bool verify, bool one_volume, std::optional<Conflict> conflict,
                          std::string answer, std::uint64_t workers, bool large) {
        const bool plain = conflict == Conflict::overwrite || conflict == Conflict::rename;
        out.push_back(Scenario{op, verify, conflict == Conflict::overwrite, one_volume,
                               plain ? std::nullopt : conflict, std::move(answer), workers, large});
    };
    more(Op::copy, false, false, Conflict::overwrite, "", 4, true);
    more(Op::move, true, false, Conflict::rename, "", 4, true);
    more(Op::move, false, true, Conflict::rename, "", 4, true);
    more(Op::copy, false, false, Conflict::skip, "", 4, false);
    more(Op::move, true, false, Conflict::newer, "", 4, false);
    more(Op::move, false, true, Conflict::newer, "", 1, false);
    more(Op::move, true, false, Conflict::ask, "overwrite", 4, false);
    more(Op::copy, false, true, Conflict::ask, "rename", 1, false);
    return out;
}

std::string scenario_name(const ::testing::TestParamInfo<Scenario>& p) {
    return p.param.label();
}

INSTANTIATE_TEST_SUITE_P(Engine, FaultMatrix, ::testing::ValuesIn(all_scenarios()), scenario_name);

// A source that cannot be read, a listing that breaks off or cannot be opened, or a folder that
// cannot be created, leaves files that no item holds: a retry with the fault gone reads, lists
// and creates again, and must then leave exactly what the faultless run left, the job ending
// clean. In the scenarios with twins the fault meets the second source of a name (or the file
// named as the folders before it): whatever the first one became at the destination (a file or
// a folder moved whole by a rename, a copied file, a created folder) is the job's own, so the
// retry gives the second the name one plan gives it, and no rule replaces or skips for it.
class FaultMatrixUnfinishedPlan : public ::testing::TestWithParam<Scenario> {};

// The faults that miss a twin at first.
std::vector<Row> twin_rows() {
    const auto unread = [](const std::string& path, const std::string& what) {
        return Row{.kind = Kind::path_call,
                   .op = FsOp::stat,
                   .path = path,
                   .code = win_error::access_denied,
                   .label = what + " cannot be read"};
    };
    return {
        unread("C:\\src\\y\\e.txt", "the second e.txt"),
        unread("C:\\src\\y\\T", "the second folder T"),
        unread("C:\\src\\z\\T", "the file named as the folders T"),
        Row{.kind = Kind::path_call,
            .op = FsOp::list_folder,
            .path = "C:\\src\\y\\T",
            .code = win_error::access_denied,
            .label = "the second folder T cannot be listed"},
        Row{.kind = Kind::cut_listing,
            .path = "C:\\src\\y\\T",
            .code = win_error::crc,
            .label = "the listing of the second folder T breaks off"},
    };
}

TEST_P(FaultMatrixUnfinishedPlan, ARetryWithTheFaultGoneEndsWhereTheFaultlessRunDid) {
    const Scenario s = GetParam();
    const Expected want = expected_end(s);

    World baseline(s);
    baseline.run();
    ASSERT_TRUE(baseline.outcome().clean) << ::testing::PrintToString(job_errors(baseline.job()));
    const Outcome expected = baseline.outcome();
    EXPECT_EQ(expected.dst, want.dst) << "the faultless run";
    EXPECT_EQ(expected.src, want.src) << "the faultless run";
    ASSERT_FALSE(::testing::Test::HasFailure()) << "the faultless run is no reference";

    std::vector<Row> rows;
    if (s.twins) {
        rows = twin_rows();
    } else {
        for (const Row& row : rows_of(baseline)) {
            const bool plan_call =
                row.kind == Kind::call && (row.op == FsOp::stat || row.op == FsOp::list_folder ||
                                           row.op == FsOp::create_folder);
            if (row.kind == Kind::cut_listing || plan_call) {
                rows.push_back(row);
            }
        }
    }
    ASSERT_FALSE(rows.empty());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        World w(s);
        w.arm(row);
        w.run();
        w.check_end("the run with the fault");
        if (s.twins) {
            // Each of these faults leaves something unplanned.
            EXPECT_TRUE(w.fault_fired()) << "the fault never happened";
            EXPECT_FALSE(w.outcome().clean);
        }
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

// The scenarios of the table: every scenario of the matrix, and the twins moved on one volume
// and across volumes and copied, under the rules replace, ask (answered replace), keep both and
// skip.
std::vector<Scenario> unfinished_plan_scenarios() {
    std::vector<Scenario> out = all_scenarios();
    struct Rule {
        bool may_replace;
        std::optional<Conflict> conflict;
        const char* answer;
    };
    const Rule rules[] = {{true, std::nullopt, ""},
                          {false, Conflict::ask, "overwrite"},
                          {false, std::nullopt, ""},
                          {false, Conflict::skip, ""}};
    const std::pair<Op, bool> transfers[] = {
        {Op::move, true}, {Op::move, false}, {Op::copy, false}};
    for (const auto& [op, one_volume] : transfers) {
        for (const Rule& r : rules) {
            Scenario s{op, false, r.may_replace, one_volume, r.conflict, r.answer};
            s.twins = true;
            out.push_back(s);
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Engine, FaultMatrixUnfinishedPlan,
                         ::testing::ValuesIn(unfinished_plan_scenarios()), scenario_name);

} // namespace
} // namespace kestrin::test
