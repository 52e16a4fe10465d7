#include "engine/copy_file.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/job_paths.hpp"
#include "engine/target_entry.hpp"
#include "sys/os_helpers.hpp"
#include "util/path.hpp"

namespace kestrin {
namespace {

enum class Outcome { done, skipped, interrupted, failed };

struct Result {
    Outcome outcome = Outcome::done;
    std::string error;
    std::uint32_t code = 0; // the system's code when the rename or the copy itself failed
};

Result failed(std::string text, std::uint32_t code = 0) {
    return Result{Outcome::failed, std::move(text), code};
}

bool refuses_unbuffered(std::uint32_t code) {
    return code == win_error::invalid_function || code == win_error::not_supported ||
           code == win_error::invalid_parameter;
}

// Fills `buffer` from the reader until it is full or the file ends. Answers the bytes read.
SysResult<std::size_t> fill(FileReader& reader, char* buffer, std::size_t capacity) {
    std::size_t got = 0;
    while (got < capacity) {
        const auto r = reader.read(buffer + got, capacity - got);
        if (!r) {
            return SysResult<std::size_t>::failure(r.error);
        }
        if (r.value == 0) {
            break;
        }
        got += r.value;
    }
    return SysResult<std::size_t>::success(got);
}

enum class Verdict { passed, mismatch, error };

struct Verification {
    Verdict verdict = Verdict::passed;
    std::uint32_t code = 0;
};

Verification verify_copy(const FileSystem& fs, Job& job, FileItem& item, const std::string& src,
                         const std::string& dst, VerifyBuffers& buffers) {
    auto source = fs.open_read(src);
    if (!source) {
        return {Verdict::error, source.error};
    }
    auto target = fs.open_read(dst);
    if (!target) {
        source.value.reset(); // the source handle closes first
        return {Verdict::error, target.error};
    }
    const auto source_len = source.value->size();
    if (!source_len) {
        return {Verdict::error, source_len.error};
    }
    const auto target_len = target.value->size();
    if (!target_len) {
        return {Verdict::error, target_len.error};
    }
    if (source_len.value != target_len.value) {
        return {Verdict::mismatch, 0};
    }
    // Small files need no 4 MiB buffers: one byte more than the file is enough to see both
    // ends in one round. The rounds read this much whatever size the thread's buffers have
    // grown to for earlier files.
    const std::size_t capacity =
        static_cast<std::size_t>(std::min<std::uint64_t>(VERIFY_CHUNK, source_len.value + 1));
    // The buffers hold what earlier files left: only the bytes read in this round, as many on
    // both sides, are compared.
    const VerifyBuffers::Pair pair = buffers.get(capacity);
    char* const a = pair.first;
    char* const b = pair.second;
    for (;;) {
        if (job.cancel.load() || item.skip.load()) {
            return {Verdict::passed, 0};
        }
        const auto na = fill(*source.value, a, capacity);
        if (!na) {
            return {Verdict::error, na.error};
        }
        const auto nb = fill(*target.value, b, capacity);
        if (!nb) {
            return {Verdict::error, nb.error};
        }
        if (na.value != nb.value || std::memcmp(a, b, na.value) != 0) {
            return {Verdict::mismatch, 0};
        }
        if (na.value == 0) {
            return {Verdict::passed, 0};
        }
    }
}

bool is_missing(std::uint32_t code) {
    return code == win_error::file_not_found || code == win_error::path_not_found;
}

// After a failed attempt that carried fail_if_exists: whether a file now at the target is that
// attempt's own. It is when the attempt got as far as the callback (the target was created by
// it, since an existing one would have refused the copy) or when nothing was there before it.
bool left_own_target(const FileSystem& fs, const std::string& dst, bool started,
                     bool absent_before) {
    return (started || absent_before) && fs.attributes(dst).ok();
}

// The system copy with the unbuffered rule and its one buffered retry. `copied` tells whether
// the target now holds a complete copy.
Result system_copy(const FileSystem& fs, const System& system, Job& job, FileItem& item,
                   const std::string& src, const std::string& dst, bool may_replace, bool& copied) {
    copied = false;
    CopyContext ctx{job, item, false, {}};
    const CopyProgress progress = [&ctx](std::uint64_t total, std::uint64_t transferred) {
        return copy_progress(ctx, total, transferred);
    };
    // Without permission to replace, the copy must not land on an existing file: that file
    // may be the user's, or another file of this very job.
    const std::uint32_t base =
        copy_flag::allow_decrypted_destination | (may_replace ? 0u : copy_flag::fail_if_exists);
    const bool unbuffered = item.size >= UNBUFFERED_MIN_SIZE;
    // For a large file one look before the copy tells whether a target left by a refused
    // unbuffered attempt can only be that attempt's own (small files are spared the extra call).
    const bool absent_before = unbuffered && !may_replace && is_missing(fs.attributes(dst).error);

    std::uint32_t err =
        fs.copy_file(src, dst, base | (unbuffered ? copy_flag::no_buffering : 0u), progress);
    bool replacing = may_replace;
    if (err != 0 && err != win_error::request_aborted && unbuffered && refuses_unbuffered(err)) {
        item.done.store(0);
        std::uint32_t flags = base;
        if (!may_replace && left_own_target(fs, dst, ctx.started, absent_before)) {
            // The refused attempt created the target before it gave up: that file is ours, so
            // the buffered attempt may replace it instead of failing on it.
            clear_attributes(fs, dst);
            flags &= ~copy_flag::fail_if_exists;
            replacing = true;
        }
        ctx.started = false;
        err = fs.copy_file(src, dst, flags, progress);
    }
    if (err == 0) {
        copied = true;
        return {};
    }
    if (err == win_error::request_aborted) {
        if (ctx.fault) {
            return failed(fault_text(ctx.fault));
        }
        return {job.cancel.load() ? Outcome::interrupted : Outcome::skipped, {}};
    }
    if (!may_replace && err != win_error::file_exists &&
        left_own_target(fs, dst, ctx.started || replacing, false)) {
        // A copy that broke off midway left part of the file behind. It is this item's own, so
        // a later attempt (a retry) may replace it; otherwise every retry would fail on it.
        item.target_ours.store(true);
    }
    return failed(os_error_text(system, err), err);
}

Result transfer_to(Job& job, FileItem& item, JobHost& host, VerifyBuffers& buffers,
                   const std::string& src, const std::string& dst, bool may_replace) {
    const FileSystem& fs = *job.ctx.fs;
    const System& system = *job.ctx.system;

    if (job.op == Op::move && !item.cross_volume) {
        if (may_replace) {
            clear_attributes(fs, dst);
        }
        const std::uint32_t err =
            fs.move_file(src, dst, may_replace ? move_flag::replace_existing : 0u);
        if (err == 0) {
            return {};
        }
        if (err != win_error::not_same_device) {
            return failed(os_error_text(system, err), err);
        }
        // Another device after all: copy, then remove the source below.
    }

    if (may_replace) {
        clear_attributes(fs, dst);
    }
    bool copied = false;
    Result r = system_copy(fs, system, job, item, src, dst, may_replace, copied);
    if (!copied) {
        return r;
    }
    // From here on the target is this item's own complete copy.
    item.target_ours.store(true);

    if (job.verify && !job.cancel.load()) {
        item.state.store(FileState::verifying);
        host.mark_dirty();
        const Verification v = verify_copy(fs, job, item, src, dst, buffers);
        if (v.verdict == Verdict::mismatch) {
            return failed("Verification failed: the copy doesn't match the original");
        }
        if (v.verdict == Verdict::error) {
            return failed("Couldn't verify the copy: " + os_error_standard_text(system, v.code));
        }
        if (job.cancel.load()) {
            return {Outcome::interrupted, {}};
        }
    }

    if (job.op == Op::move) {
        std::uint32_t err = fs.delete_file(src);
        if (err == win_error::access_denied) {
            clear_attributes(fs, src);
            err = fs.delete_file(src);
        }
        if (err != 0) {
            return failed("Copied, but the original couldn't be removed: " +
                          os_error_text(system, err));
        }
    }
    return {};
}

// A file that the item was not meant to replace stands at its target: the rename or the copy
// refused to go over it.
bool refused_existing(const Result& r) {
    return r.outcome == Outcome::failed &&
           (r.code == win_error::file_exists || r.code == win_error::already_exists);
}

// Whether a folder of the plan above `dst`, inside the destination, could not be made.
bool beneath_uncreated_folder(Job& job, const std::string& dst) {
    std::lock_guard lock(job.unfinished_lock);
    const std::vector<std::string>& uncreated = job.uncreated_folders;
    if (uncreated.empty()) {
        return false;
    }
    for (std::optional<std::string> dir = parent_path(dst);
         dir && is_same_or_inside(*dir, job.dest_path) && *dir != job.dest_path;
         dir = parent_path(*dir)) {
        if (std::find(uncreated.begin(), uncreated.end(), *dir) != uncreated.end()) {
            return true;
        }
    }
    return false;
}

Result transfer(Job& job, FileItem& item, JobHost& host, VerifyBuffers& buffers) {
    // Nothing is written beneath a folder of the plan that could not be made: a folder made
    // since may be reached through that path as its short name, and the file would land among
    // that folder's, where another of the job's files could then go over it. The item fails
    // as the write would have; the rerun makes the folder, or gives it a free name, first.
    if (beneath_uncreated_folder(job, item.dst)) {
        return failed(os_error_text(*job.ctx.system, win_error::path_not_found),
                      win_error::path_not_found);
    }
    const std::string src = long_path(item.src);
    const std::string dst = long_path(item.dst);
    const bool may_replace = item.overwrite || item.target_ours.load();
    Result r = transfer_to(job, item, host, buffers, src, dst, may_replace);
    if (may_replace || job.conflict != Conflict::overwrite || !refused_existing(r)) {
        return r;
    }
    // The file appeared after the plan (another job or the user wrote it). The job's rule
    // replaces existing files, so it goes over this one as the plan would have had it been
    // there, but only a file of the planned name itself:
    // - at a name the planner made up, a plan that had seen the file would have chosen the
    //   next free name; the file stays and the rerun gives the item that name;
    // - an entry that the path reaches through a short name, its own or a folder's, is another
    //   file (perhaps one of this job's own): it stays, and the rerun gives the item a new name;
    // - a folder of that name stays: the plan's replacing would fail on it too.
    if (item.made_name != MadeName::no) {
        return r;
    }
    const std::optional<DirEntry> there = entry_named(*job.ctx.fs, job.dest_path, item.dst);
    if (!there || there->is_directory()) {
        return r;
    }
    return transfer_to(job, item, host, buffers, src, dst, true);
}

} // namespace

void copy_file(Job& job, FileItem& item, JobHost& host, VerifyBuffers& buffers) {
    if (!wait_while_paused(job)) {
        return; // cancelled: the item stays pending
    }
    if (item.skip.exchange(false)) {
        item.state.store(FileState::skipped);
        host.mark_dirty();
        return;
    }
    item.state.store(FileState::active);
    host.mark_dirty();

    const Result r = transfer(job, item, host, buffers);
    switch (r.outcome) {
    case Outcome::done:
        item.done.store(item.size);
        item.state.store(FileState::done);
        break;
    case Outcome::skipped:
        item.done.store(0);
        item.skip.store(false);
        item.state.store(FileState::skipped);
        break;
    case Outcome::interrupted:
        item.done.store(0);
        item.state.store(FileState::pending);
        break;
    case Outcome::failed:
        item.done.store(0);
        set_item_error(item, r.error);
        item.state.store(FileState::failed);
        break;
    }
    host.mark_dirty();
}

CopyProgressAnswer copy_progress(CopyContext& ctx, std::uint64_t /*total_size*/,
                                 std::uint64_t transferred) noexcept {
    ctx.started = true;
    return guard_progress(ctx, [&ctx, transferred] {
        ctx.item.done.store(transferred);
        if (ctx.job.paused.load() && !wait_while_paused(ctx.job)) {
            return CopyProgressAnswer::cancel;
        }
        if (ctx.job.cancel.load()) {
            return CopyProgressAnswer::cancel;
        }
        return ctx.item.skip.load() ? CopyProgressAnswer::cancel : CopyProgressAnswer::proceed;
    });
}

std::string fault_text(const std::exception_ptr& fault) {
    std::string text = "The copy stopped unexpectedly";
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        text += std::string(": ") + e.what();
    } catch (...) {
    }
    return text;
}

bool wait_while_paused(Job& job) {
    std::unique_lock lock(job.wake_lock);
    while (job.paused.load() && !job.cancel.load()) {
        wait_for_wake(job, lock);
    }
    return !job.cancel.load();
}

void skip_current(Job& job) {
    {
        std::lock_guard lock(job.files_lock);
        for (const FileItemPtr& item : *job.files) {
            const FileState s = item->state.load();
            if (s == FileState::active || s == FileState::verifying) {
                item->skip.store(true);
            }
        }
    }
    notify_job(job);
}

void clear_attributes(const FileSystem& fs, std::string_view path) {
    const auto attrs = fs.attributes(path);
    if (!attrs) {
        return;
    }
    constexpr std::uint32_t blocking = file_attr::readonly | file_attr::hidden | file_attr::system;
    if ((attrs.value & blocking) != 0) {
        (void)fs.set_attributes(path, file_attr::normal);
    }
}

} // namespace kestrin
