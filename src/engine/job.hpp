#pragma once
// The job model: one transfer of sources into a destination folder, its files, its speed
// figures, its control flags and its wake counter. Every engine piece (planner, copy loop,
// workers, figures) and the application work on the same shared Job. Each mutable field has
// its own small lock or is atomic; no caller ever holds a lock over the whole job.
//
// Lock nesting inside one job (everything else takes one lock at a time):
//   wake_lock -> answer_lock            (the prompt wait)
//   files_lock -> FileItem::error_lock  (the reset of failed items before a rerun)
//   stats_lock -> phase_lock -> prompt_lock -> errors_lock  (the snapshot)
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/job_host.hpp"
#include "engine/target_key.hpp"
#include "engine/timing.hpp"
#include "records/drive_records.hpp"
#include "records/enums.hpp"
#include "records/job_enums.hpp"
#include "records/job_records.hpp"

namespace kestrin {

class FileSystem;
class Volumes;
class System;

// The seam a job works through: the file system, the volume queries and the system services,
// plus the timing constants (shortened by tests). Production passes the Win32 implementations.
struct EngineContext {
    const FileSystem* fs = nullptr;
    const Volumes* volumes = nullptr;
    const System* system = nullptr;
    Timing timing{};
};

// Whether the planner made up the name of a target. A file that appears at such a target after
// the plan is never gone over, whatever the conflict rule: a plan that had seen it would have
// given the target the next free name, and a rerun does so.
enum class MadeName : std::uint8_t {
    no,     // the source's own name, where the user sent it
    own,    // the last component is the planner's: a numbered twin ("x (2).txt"), a " - Copy"
            // name or a "Keep both" name; a new name goes on with its numbering
    folder, // the file keeps its own name inside a folder whose name the planner made up
};

// One file of a job. Created by the planner; afterwards only the atomics, the error (under
// error_lock) and, for a rerun, the reset of a failed item change.
struct FileItem {
    std::string src;  // full source path (absolute, canonical)
    std::string dst;  // full destination path (absolute, canonical)
    std::string name; // shown to the user: top-level destination name, then the path below it
    std::uint64_t size = 0;
    std::atomic<std::uint64_t> done{0}; // bytes written so far

    mutable std::mutex error_lock;
    std::optional<std::string> error; // guarded by error_lock

    bool cross_volume = false; // the source lies on another volume than the destination
    bool overwrite = false;    // an existing destination file is to be replaced
    MadeName made_name = MadeName::no;
    std::atomic<FileState> state{FileState::pending};
    std::atomic<bool> skip{false}; // the user asked to skip this file while it was in flight

    // A copy of this item completed at `dst`: the target is this job's own file, so a later
    // attempt for the same item (after a failed verification, a cancel or a retry) may replace
    // it even when `overwrite` is false. Nothing else ever replaces a file it did not plan to.
    std::atomic<bool> target_ours{false};
};

using FileItemPtr = std::shared_ptr<FileItem>;
// A job's file list. Never changed in place (apart from the items' own atomics and locks and
// the rerun reset): readers take a reference under files_lock; the planner swaps the whole list.
using FileList = std::vector<FileItemPtr>;
using FileListPtr = std::shared_ptr<const FileList>;

// A file found by the planner's scan, before it becomes a FileItem.
struct PlanEntry {
    std::string src;
    std::string dst;
    std::string name;
    std::uint64_t size = 0;
    bool cross_volume = false;
    bool overwrite = false; // false when found
    bool excluded = false;  // listed but not transferred (state skipped)
    MadeName made_name = MadeName::no;
};

// A source folder whose listing failed or broke off: what its walk needs to be taken up again
// by a rerun (its destination folder, the display name of its files' path, and how its files
// are placed).
struct UnlistedFolder {
    std::string src;
    std::string dst;
    std::string name;
    bool cross_volume = false;
    bool into_renamed = false; // it merges into a folder this job moved whole by a rename
    bool made_name = false;    // the planner made up its destination's name or one above it
};

// A source moved whole by one rename, and where it went.
struct MovedWhole {
    std::size_t source = 0; // index into Job::source_paths
    std::string target;
    bool is_folder = false;
    // Something stands at the source path again while the target still holds what went over:
    // the source is planned afresh, and the target stays the job's own, never the user's.
    bool source_back = false;
};

// What a job has put at its destination beyond its file items, so that each later plan of the job
// (a rerun of a plan that stopped, the rescan of a retry) starts from it: it then names and
// decides as one plan of everything would, and never takes the job's own files and folders for
// the user's.
struct TakenDestinations {
    // The folders of the installed plans.
    PlanTargets plan_folders;
    // The sources moved whole, in the order they went over: each is at its target (for a folder,
    // whatever lies inside it is the job's own), until the user puts it back at its source path
    // (the record is dropped) or something new stands at the source path beside it (the record
    // stays, marked `source_back`).
    std::vector<MovedWhole> moved;
};

// A job error about something that no rerun looks at again: a linked folder passed over, met
// in the listing of `listed_in`, or a folder source that holds the destination (`listed_in`
// empty). A retry keeps it, unless the rerun lists `listed_in` again (its listing failed or
// broke off) or plans the whole job again, and so meets it again if it still stands.
struct LastingError {
    std::string text;
    std::string listed_in;
};

// The speed figures of a job, all under Job::stats_lock.
struct JobStats {
    std::deque<float> hist; // speed samples in bytes per second, oldest first, at most 120
    std::uint64_t last_bytes = 0;
    double speed = 0.0;
    double peak = 0.0;
    double hist_timer = 0.0;
    double elapsed = 0.0;
};

struct Job {
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Fixed, written once by new_job.
    std::vector<std::string> sources; // as the caller gave them (shown to the user)
    std::string dest;                 // as the caller gave it (shown to the user)
    std::string origin;               // "app", "paste" or "menu"
    std::vector<std::string> volume_roots;
    DriveBrief src_drive;
    DriveBrief dst_drive;
    std::uint64_t id = 0;
    std::uint64_t threads = 0;
    // The same paths made absolute and canonical ('/' -> '\', "." and ".." resolved, repeated
    // separators dropped). Every file-system operation of the job starts from these.
    std::vector<std::string> source_paths;
    std::string dest_path;
    EngineContext ctx;

    mutable std::mutex phase_lock;
    JobPhase phase = JobPhase::queue; // guarded by phase_lock

    mutable std::mutex files_lock;
    FileListPtr files = std::make_shared<const FileList>(); // guarded by files_lock

    mutable std::mutex cleanup_lock;
    std::vector<std::string> cleanup_dirs; // guarded by cleanup_lock

    // What the plan could not do: sources that could not be read, folders whose listing failed
    // or broke off, and destination folders that could not be created. A rerun does these again
    // before it copies (see retry_failed); each stays here, with its error in `errors`, until a
    // run has done it.
    mutable std::mutex unfinished_lock;
    std::vector<std::size_t> unread_sources;      // indexes into source_paths; unfinished_lock
    std::vector<UnlistedFolder> unlisted_folders; // guarded by unfinished_lock
    std::vector<std::string> uncreated_folders;   // guarded by unfinished_lock

    // A whole rename is kept as it is made, whether or not its plan is installed; the folders
    // of a plan when it is installed.
    mutable std::mutex taken_lock;
    TakenDestinations taken; // guarded by taken_lock

    std::atomic<std::uint64_t> scanned{0};
    std::atomic<std::uint64_t> scanned_bytes{0};
    std::atomic<std::uint64_t> instant{0};

    mutable std::mutex prompt_lock;
    std::optional<Prompt> prompt; // guarded by prompt_lock

    mutable std::mutex answer_lock;
    std::optional<std::string> answer; // guarded by answer_lock

    mutable std::mutex errors_lock;
    std::vector<std::string> errors; // guarded by errors_lock
    // The errors of `errors` that a rerun does not raise again by itself, since it does not
    // look again at what they are about (see LastingError); a retry carries them over.
    std::vector<LastingError> lasting_errors; // guarded by errors_lock

    mutable std::mutex stats_lock;
    JobStats stats; // guarded by stats_lock

    // The wake counter: the job's condition variable (see notify_job and wait_for_wake).
    mutable std::mutex wake_lock;
    std::condition_variable wake_cv;
    std::uint32_t wake_seq = 0; // guarded by wake_lock

    Op op = Op::copy;
    bool verify = false;
    Conflict conflict = Conflict::ask;

    mutable std::mutex status_lock;
    JobStatus status = JobStatus::queued; // guarded by status_lock

    // Control flags (sequentially consistent).
    std::atomic<bool> planned{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> cancel{false};
    std::atomic<bool> force{false};

    // A run of this job (its thread, up to the end of job_finished) is going. Set by start_job
    // and retry_failed before anything else, cleared by the run's last step (which then wakes
    // the job, see notify_job); it keeps two runs off one job.
    std::atomic<bool> run_active{false};
};

using JobPtr = std::shared_ptr<Job>;

// Builds a job. Paths are made absolute and canonical here, before any extended-length form is
// built; the texts given stay in `sources` and `dest` for display. `threads` 0 means automatic.
[[nodiscard]] JobPtr new_job(const EngineContext& ctx, std::uint64_t id, Op op,
                             std::vector<std::string> sources, std::string dest, std::string origin,
                             Conflict conflict, bool verify, std::uint64_t threads);

// The absolute, canonical form of a path as a job (or an inspection) works on it: drive and share
// paths are cleaned up as text (see canonical_path); relative, drive-relative and rooted paths
// are first made absolute by the system (GetFullPathNameW through the seam).
[[nodiscard]] std::string absolute_path(const FileSystem& fs, std::string_view path);

// Worker count for a drive kind: cd 1, hdd 1, sd 2, usb 2, network 8, anything else 6.
[[nodiscard]] std::uint64_t threads_for_kind(DriveKind kind) noexcept;

[[nodiscard]] JobStatus job_status(const Job& job);
void set_status(Job& job, JobStatus status);
[[nodiscard]] JobPhase job_phase(const Job& job);
void set_phase(Job& job, JobPhase phase);
void add_error(Job& job, std::string message);
// An error that a retry keeps (see LastingError), added to `errors` as add_error does.
void add_lasting_error(Job& job, std::string message, std::string listed_in = {});
[[nodiscard]] std::vector<std::string> job_errors(const Job& job);

// The current file list (a shared reference taken under files_lock).
[[nodiscard]] FileListPtr job_files(const Job& job);
// Installs a new file list in place of the old one.
void install_files(Job& job, FileListPtr files);

// Wakes every thread waiting on the job's wake counter.
void notify_job(Job& job);

// One wait on the wake counter. `lock` holds job.wake_lock; the caller has checked its condition
// under it. Returns after a notify_job or after the context's wake_wait, with the lock held again.
void wait_for_wake(Job& job, std::unique_lock<std::mutex>& lock);

// Replaces any answer not taken yet, then notifies.
void set_answer(Job& job, std::string answer);

// Status done, no job error and no failed file.
[[nodiscard]] bool ended_cleanly(const Job& job);

// The last component of the path as text, or the whole path as text when it has none (a drive
// root such as D:\).
[[nodiscard]] std::string display_name(std::string_view path);

// A FileItem from a plan entry: done 0, no error, no skip, pending or (excluded) skipped.
[[nodiscard]] FileItemPtr make_file_item(const PlanEntry& entry);

// Reads and writes an item's error under its lock.
[[nodiscard]] std::optional<std::string> item_error(const FileItem& item);
void set_item_error(FileItem& item, std::optional<std::string> error);

} // namespace kestrin
