#include "engine/job.hpp"

#include <utility>

#include "engine/job_paths.hpp"
#include "util/path.hpp"

namespace kestrin {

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
        files = std::make_shared<const FileList>();
    }
    std::lock_guard lock(job.files_lock);
    job.files.swap(files);
    // The old list is released after the lock (by `files` going out of scope).
}

void notify_job(Job& job) {
    {
        std::lock_guard lock(job.wake_lock);
        ++job.wake_seq;
    }
    job.wake_cv.notify_all();
}

void wait_for_wake(Job& job, std::unique_lock<std::mutex>& lock) {
    const std::uint32_t seen = job.wake_seq;
    job.wake_cv.wait_for(lock, job.ctx.timing.wake_wait, [&] { return job.wake_seq != seen; });
}

void set_answer(Job& job, std::string answer) {
    {
        std::lock_guard lock(job.answer_lock);
        job.answer = std::move(answer);
    }
    notify_job(job);
}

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
