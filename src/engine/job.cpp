/*
 * Builds the shared Job record and guards its parts. new_job turns the given paths into absolute
 * canonical ones, gathers the distinct volume roots, takes drive chips for the first source and
 * the destination, and picks a thread count from their kinds. The other functions each take one of
 * the job's separate locks (status, phase, errors, files, item error, answer, wake), so other
 * threads always read whole values. notify_job and wait_for_wake pair through a sequence counter
 * kept under wake_lock.
 */
#include "engine/job.hpp"

#include <algorithm>
#include <utility>

#include "engine/drives.hpp"
#include "engine/job_paths.hpp"
#include "sys/file_system.hpp"
#include "sys/os_helpers.hpp"
#include "util/path.hpp"

namespace kestrin {

// new_job takes the smaller count of source and destination, so a usb source to an nvme target
// gets min(2, 6) = 2.
std::uint64_t threads_for_kind(DriveKind kind) noexcept {
    switch (kind) {
    case DriveKind::cd:
    case DriveKind::hdd:
        return 1;
    case DriveKind::sd:
    case DriveKind::usb:
        return 2;
    case DriveKind::network:
        return 8;
    default:
        return 6;
    }
}

namespace {

bool is_absolute_text(std::string_view p) {
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    if (p.size() >= 2 && sep(p[0]) && sep(p[1])) {
        return true; // a share, or an extended-length or device path
    }
    return p.size() >= 3 && p[1] == ':' && sep(p[2]);
}

} // namespace

std::string absolute_path(const FileSystem& fs, std::string_view path) {
    // An empty or already absolute path is only canonicalised. A relative one is resolved by
    // full_path first; when that fails or gives something still not absolute, the relative text is
    // canonicalised as it is.
    if (path.empty() || is_absolute_text(path)) {
        return canonical_path(path, {});
    }
    const auto full = fs.full_path(path);
    if (full && is_absolute_text(full.value)) {
        return canonical_path(full.value, {});
    }
    return canonical_path(path, {});
}

JobPtr new_job(const EngineContext& ctx, std::uint64_t id, Op op, std::vector<std::string> sources,
               std::string dest, std::string origin, Conflict conflict, bool verify,
               std::uint64_t threads) {
    auto job = std::make_shared<Job>();
    job->ctx = ctx;
    job->id = id;
    job->op = op;
    job->conflict = conflict;
    job->verify = verify;
    job->origin = std::move(origin);

    job->dest_path = absolute_path(*ctx.fs, dest);
    job->source_paths.reserve(sources.size());
    for (const std::string& s : sources) {
        job->source_paths.push_back(absolute_path(*ctx.fs, s));
    }
    // sources and dest are moved only after their absolute forms have been taken, since the steps
    // above read them.
    job->sources = std::move(sources);
    job->dest = std::move(dest);

    const std::string dest_root = volume_root(*ctx.volumes, job->dest_path);
    // volume_roots holds the destination's root first, then each source root not seen before, in
    // source order.
    job->volume_roots.push_back(dest_root);
    std::string first_root;
    for (std::size_t i = 0; i < job->source_paths.size(); ++i) {
        std::string root = volume_root(*ctx.volumes, job->source_paths[i]);
        if (i == 0) {
            first_root = root;
        }
        if (std::find(job->volume_roots.begin(), job->volume_roots.end(), root) ==
            job->volume_roots.end()) {
            job->volume_roots.push_back(std::move(root));
        }
    }
    // Only the first source's volume gives the source chip; later sources on other volumes do not
    // change it.
    job->src_drive = drive_brief(*ctx.volumes, *ctx.system, first_root);
    job->dst_drive = drive_brief(*ctx.volumes, *ctx.system, dest_root);
    // A nonzero threads argument overrides the choice made from the drive kinds.
    job->threads = threads != 0 ? threads
                                : std::min(threads_for_kind(job->src_drive.kind),
                                           threads_for_kind(job->dst_drive.kind));
    return job;
}

JobStatus job_status(const Job& job) {
    std::lock_guard lock(job.status_lock);
    return job.status;
}

void set_status(Job& job, JobStatus status) {
    std::lock_guard lock(job.status_lock);
    job.status = status;
}

JobPhase job_phase(const Job& job) {
    std::lock_guard lock(job.phase_lock);
    return job.phase;
}

void set_phase(Job& job, JobPhase phase) {
    std::lock_guard lock(job.phase_lock);
    job.phase = phase;
}

void add_error(Job& job, std::string message) {
    std::lock_guard lock(job.errors_lock);
    job.errors.push_back(std::move(message));
}

void add_lasting_error(Job& job, std::string message, std::string listed_in) {
    std::lock_guard lock(job.errors_lock);
    job.errors.push_back(message);
    job.lasting_errors.push_back({std::move(message), std::move(listed_in)});
}

std::vector<std::string> job_errors(const Job& job) {
    std::lock_guard lock(job.errors_lock);
    return job.errors;
}

FileListPtr job_files(const Job& job) {
    std::lock_guard lock(job.files_lock);
    return job.files;
}

void install_files(Job& job, FileListPtr files) {
    if (!files) {
        // A null list is replaced by an empty one, so after any install job_files hands out a list
        // that can be iterated.
        files = std::make_shared<const FileList>();
    }
    std::lock_guard lock(job.files_lock);
    job.files.swap(files);
    // The old list is released after the lock (by `files` going out of scope).
}

void notify_job(Job& job) {
    {
        std::lock_guard lock(job.wake_lock);
        // The counter changes under wake_lock before the broadcast, so a waiter that read the old
        // value sees the change in its predicate and cannot miss the wake-up.
        ++job.wake_seq;
    }
    job.wake_cv.notify_all();
}

void wait_for_wake(Job& job, std::unique_lock<std::mutex>& lock) {
    // `lock` must hold job.wake_lock, because wake_seq is read here and in the predicate. Returns
    // on the next notify_job or after timing.wake_wait, whichever comes first; spurious wake-ups
    // are absorbed by the predicate.
    const std::uint32_t seen = job.wake_seq;
    job.wake_cv.wait_for(lock, job.ctx.timing.wake_wait, [&] { return job.wake_seq != seen; });
}

void set_answer(Job& job, std::string answer) {
    {
        std::lock_guard lock(job.answer_lock);
        job.answer = std::move(answer);
    }
    // The answer is stored before the wake, so a waiter that wakes reads the new answer.
    notify_job(job);
}

// Clean only when the status is done, no error was recorded and no item failed; skipped items do
// not spoil it.
bool ended_cleanly(const Job& job) {
    if (job_status(job) != JobStatus::done) {
        return false;
    }
    {
        std::lock_guard lock(job.errors_lock);
        if (!job.errors.empty()) {
            return false;
        }
    }
    const FileListPtr files = job_files(job);
    for (const FileItemPtr& item : *files) {
        if (item->state.load() == FileState::failed) {
            return false;
        }
    }
    return true;
}

std::string display_name(std::string_view path) {
    // Falls back to the whole path text when last_component finds no component.
    if (const auto last = last_component(path)) {
        return path_text(*last);
    }
    return path_text(path);
}

FileItemPtr make_file_item(const PlanEntry& entry) {
    auto item = std::make_shared<FileItem>();
    item->src = entry.src;
    item->dst = entry.dst;
    item->name = entry.name;
    item->size = entry.size;
    item->cross_volume = entry.cross_volume;
    item->overwrite = entry.overwrite;
    item->made_name = entry.made_name;
    // An excluded entry starts out skipped, so bytes_done leaves it out from the start.
    item->state.store(entry.excluded ? FileState::skipped : FileState::pending);
    return item;
}

std::optional<std::string> item_error(const FileItem& item) {
    std::lock_guard lock(item.error_lock);
    return item.error;
}

void set_item_error(FileItem& item, std::optional<std::string> error) {
    std::lock_guard lock(item.error_lock);
    item.error = std::move(error);
}

} // namespace kestrin
