#pragma once
// One file of a running job from "pending" to its end: the pause gate, a skip request, a
// rename for a move on one volume, otherwise the system copy with a progress callback,
// optional read-back verification, and the removal of a moved file's source.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/job.hpp"
#include "engine/job_host.hpp"
#include "sys/file_system.hpp"

namespace kestrin {

// Files of at least this size are copied without system buffering.
inline constexpr std::uint64_t UNBUFFERED_MIN_SIZE = 64ull * 1024 * 1024;
// Size of each of the two read buffers of the verification.
inline constexpr std::size_t VERIFY_CHUNK = 4u * 1024 * 1024;

// What the progress callback works on: lives on the copying thread's stack for one copy.
struct CopyContext {
    Job& job;
    FileItem& item;
};

// Carries one pending item to done, failed, skipped, or back to pending (cancel). The caller
// guarantees that no other thread works on the same item at the same time. A copy never
// replaces an existing target unless the item may overwrite it or the target is this item's
// own completed copy.
void copy_file(Job& job, FileItem& item, JobHost& host);

// The copy's progress callback: records the bytes written, waits while the job is paused, and
// asks the copy to stop on cancel or on a skip request.
[[nodiscard]] CopyProgressAnswer copy_progress(const CopyContext& ctx, std::uint64_t total_size,
                                               std::uint64_t transferred);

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
