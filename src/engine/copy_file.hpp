#pragma once
// One file of a running job from "pending" to its end: the pause gate, a skip request, a
// rename for a move on one volume, otherwise the system copy with a progress callback,
// optional read-back verification, and the removal of a moved file's source.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "engine/job.hpp"
#include "engine/job_host.hpp"
#include "engine/verify_buffers.hpp"
#include "sys/file_system.hpp"

namespace kestrin {

// Files of at least this size are copied without system buffering.
inline constexpr std::uint64_t UNBUFFERED_MIN_SIZE = 64ull * 1024 * 1024;

// What the progress callback works on: lives on the copying thread's stack for one copy.
struct CopyContext {
    Job& job;
    FileItem& item;
    // The system called the callback during the current attempt. It does so first right after
    // it has created the target, so a failed attempt that carried fail_if_exists and got this
    // far left a target of its own (if any), never one that was there before.
    bool started = false;
    // A fault inside the callback itself (it may not unwind through the system's copy): the
    // copy was stopped because of it, and the file fails with its reason.
    std::exception_ptr fault;
};

// Carries one pending item to done, failed, skipped, or back to pending (cancel). The caller
// guarantees that no other thread works on the same item at the same time. A copy never
// replaces an existing target unless the item may overwrite it, the target is this item's own
// copy, or the job's conflict rule is "overwrite" and a file (not a folder) appeared after the
// plan at a target of the source's own name, under that very name (not reached through its
// short name). Otherwise such a file fails the item; a rerun decides it (see
// settle_appeared_targets). The verification reads into `buffers`, which belong to the calling
// thread and serve each of its files in turn.
void copy_file(Job& job, FileItem& item, JobHost& host, VerifyBuffers& buffers);

// The copy's progress callback: records the bytes written, waits while the job is paused, and
// asks the copy to stop on cancel or on a skip request. Never throws: a fault inside it is kept
// in ctx.fault and stops the copy (see guard_progress).
[[nodiscard]] CopyProgressAnswer copy_progress(CopyContext& ctx, std::uint64_t total_size,
                                               std::uint64_t transferred) noexcept;

// Runs one step of the progress callback. Nothing may unwind through the system's copy engine,
// and a stop asked for by a broken callback is no skip: the exception is kept in ctx.fault and
// the copy is asked to stop, and copy_file then fails the file with fault_text.
template <typename Step>
[[nodiscard]] CopyProgressAnswer guard_progress(CopyContext& ctx, Step&& step) noexcept {
    try {
        return step();
    } catch (...) {
        ctx.fault = std::current_exception();
        return CopyProgressAnswer::cancel;
    }
}

// The reason a file fails with after a fault inside its copy's callback:
// "The copy stopped unexpectedly" with the exception's text after ": " when it has one.
[[nodiscard]] std::string fault_text(const std::exception_ptr& fault);

// Blocks while the job is paused and not cancelled. True when the work may go on, false when
// the job is cancelled.
[[nodiscard]] bool wait_while_paused(Job& job);

// Asks every file that is being copied or verified right now to stop (it ends skipped, or
// done when it was being verified).
void skip_current(Job& job);

// Drops the read-only, hidden and system attributes of a path (extended-length form) by
// setting it to normal; does nothing when none is set. Failures are ignored.
void clear_attributes(const FileSystem& fs, std::string_view path);

} // namespace kestrin
