/*
 * Builds what the page sees of a job. snapshot walks the job's file list once to count items by
 * state and bytes, then takes the stats, phase, prompt and errors locks in a fixed order so that
 * these figures are read together. file_entry turns one item into a list row, and list_files puts
 * the failed rows before the others.
 */
#include "engine/snapshot.hpp"

#include <algorithm>
#include <mutex>
#include <string>

#include "engine/job.hpp"
#include "engine/job_paths.hpp"
#include "util/path.hpp"

namespace kestrin {
namespace {

std::string status_name(JobStatus status, bool paused) {
    // Only a scanning or running job shows as paused; a queued or ended job keeps its own name
    // even while the pause flag is set.
    if (paused && (status == JobStatus::scanning || status == JobStatus::running)) {
        return "paused";
    }
    return std::string(job_status_name(status));
}

std::string source_label(const std::vector<std::string>& sources) {
    if (sources.empty()) {
        return {};
    }
    std::string label = display_name(sources.front());
    if (sources.size() > 1) {
        // Three sources give "{first name} + 2 more".
        label += " + " + std::to_string(sources.size() - 1) + " more";
    }
    return label;
}

std::string source_folder(const std::vector<std::string>& sources) {
    // Empty when there is no source or the first one has no last component; otherwise the first
    // source's parent path.
    if (sources.empty() || !last_component(sources.front())) {
        return {};
    }
    const std::optional<std::string> parent = parent_path(sources.front());
    return parent ? path_text(*parent) : std::string();
}

} // namespace

JobSnapshot snapshot(const Job& job) {
    JobSnapshot snap;
    const FileListPtr files = job_files(job);
    bool any_cross_volume = false;
    for (const FileItemPtr& item : *files) {
        const FileState state = item->state.load();
        // Skipped items stay out of every total and are counted only in skipped.
        if (state == FileState::skipped) {
            ++snap.skipped;
            continue;
        }
        // Clamped to the item's size, so done_bytes never exceeds total_bytes.
        const std::uint64_t done = std::min(item->done.load(), item->size);
        ++snap.total_files;
        snap.total_bytes += item->size;
        snap.done_bytes += done;
        any_cross_volume = any_cross_volume || item->cross_volume;
        switch (state) {
        case FileState::pending:
            ++snap.pending;
            break;
        case FileState::done:
            ++snap.done_files;
            break;
        case FileState::failed:
            ++snap.failed;
            break;
        case FileState::active:
        case FileState::verifying:
            // Active and verifying items count in the totals only; at most MAX_CURRENT of them are
            // listed, the first ones in list order.
            if (snap.current.size() < MAX_CURRENT) {
                snap.current.push_back(
                    CurrentFile{item->name, item->size, done, state == FileState::verifying});
            }
            break;
        case FileState::skipped:
            break;
        }
    }

    snap.status = status_name(job_status(job), job.paused.load());

    // The figures, the phase, the prompt and the errors are read together, in this lock order.
    std::lock_guard stats_guard(job.stats_lock);
    std::lock_guard phase_guard(job.phase_lock);
    std::lock_guard prompt_guard(job.prompt_lock);
    std::lock_guard errors_guard(job.errors_lock);
    const JobStats& s = job.stats;
    // Only a running job shows speed and eta. With 10 MB left at 2 MB/s, eta is 5 seconds; at a
    // speed of 1 byte per second or less, eta is -1.
    if (snap.status == "running") {
        snap.speed = s.speed;
        const std::uint64_t left =
            snap.total_bytes > snap.done_bytes ? snap.total_bytes - snap.done_bytes : 0;
        snap.eta = s.speed > ETA_SPEED_FLOOR ? static_cast<double>(left) / s.speed : -1.0;
    } else {
        snap.speed = 0.0;
        snap.eta = -1.0;
    }
    // The average stays 0 until more than AVERAGE_DELAY seconds have elapsed.
    snap.avg = s.elapsed > AVERAGE_DELAY ? static_cast<double>(snap.done_bytes) / s.elapsed : 0.0;

    snap.id = job.id;
    snap.op = job.op;
    snap.phase = job.phase;
    snap.origin = job.origin;
    snap.src_label = source_label(job.sources);
    snap.src_dir = source_folder(job.sources);
    snap.dest = path_text(job.dest);
    snap.src = job.src_drive;
    snap.dst = job.dst_drive;
    snap.instant = job.instant.load();
    // This also holds for a move with an empty file list.
    snap.instant_mode = job.op == Op::move && !any_cross_volume;
    snap.scanned = job.scanned.load();
    snap.scanned_bytes = job.scanned_bytes.load();
    snap.peak = s.peak;
    snap.elapsed = s.elapsed;
    snap.threads = job.threads;
    snap.verify = job.verify;
    snap.prompt = job.prompt;
    // At most MAX_SNAPSHOT_ERRORS errors are carried, the first ones in the job's order.
    const std::size_t n = std::min(job.errors.size(), MAX_SNAPSHOT_ERRORS);
    snap.errors.assign(job.errors.begin(), job.errors.begin() + static_cast<std::ptrdiff_t>(n));
    snap.hist.assign(s.hist.begin(), s.hist.end());
    return snap;
}

FileEntry file_entry(const FileItem& item) {
    FileEntry entry;
    entry.name = item.name;
    entry.size = item.size;
    const FileState state = item.state.load();
    // Any state whose value is above verifying's is sent as pending.
    entry.state =
        static_cast<std::uint8_t>(state) <= static_cast<std::uint8_t>(FileState::verifying)
            ? state
            : FileState::pending;
    entry.error = item_error(item);
    return entry;
}

std::vector<FileEntry> list_files(const Job& job, std::size_t limit) {
    const FileListPtr files = job_files(job);
    // Each item's state is read once, so an item that fails meanwhile is listed exactly once.
    std::vector<bool> failed(files->size());
    for (std::size_t i = 0; i < files->size(); ++i) {
        failed[i] = (*files)[i]->state.load() == FileState::failed;
    }
    std::vector<FileEntry> entries;
    entries.reserve(std::min(files->size(), limit));
    // Failed items come first, then the rest, each group in list order; a limit of 0 gives an
    // empty list.
    for (const bool want_failed : {true, false}) {
        for (std::size_t i = 0; i < files->size() && entries.size() < limit; ++i) {
            if (failed[i] == want_failed) {
                entries.push_back(file_entry(*(*files)[i]));
            }
        }
    }
    return entries;
}

} // namespace kestrin
