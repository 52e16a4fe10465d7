#pragma once
// The short-lived pool of copy workers that copies a job's small files several at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/job.hpp"
#include "engine/verify_buffers.hpp"

namespace kestrin {

class JobHost;

inline constexpr std::size_t MAX_COPY_WORKERS = 16;
// Files below this size go to the workers; larger ones are copied one at a time.
inline constexpr std::uint64_t SMALL_FILE_LIMIT = 16ULL * 1024 * 1024;

// Starts a thread running `body`. Throws std::system_error when the system refuses, as
// std::thread does. Tests pass their own to see how a refusal is handled. The copy workers
// need the thread back, to join it. A job's run detaches the thread it gets back, but a
// launcher may also keep the thread and answer an empty std::thread: its owner then joins the
// run's thread itself (a program that must not end while the thread still runs).
using ThreadLauncher = std::function<std::thread(std::function<void()> body)>;

// The launcher that starts a plain std::thread.
[[nodiscard]] const ThreadLauncher& default_launcher();

// copy_file, except that an exception out of it first ends the item failed with "The copy
// stopped unexpectedly: {what}" and then passes on. Without this the file would stay "active"
// in the ended job, shown as in flight, and a retry would pass it over.
void copy_file_or_fail(Job& job, FileItem& item, JobHost& host, VerifyBuffers& buffers);

// The worker count for `small_count` small files: 1 when `threads` is 0, else the smallest of
// `threads`, `small_count` and MAX_COPY_WORKERS.
[[nodiscard]] std::size_t worker_count(std::uint64_t threads, std::size_t small_count) noexcept;

// Copies the items at the positions `small_files` of `files` with `count` workers, each
// claiming the next position once and verifying into buffers of its own that it keeps until
// it returns, and returns when every started worker has returned.
// Errors of single files stay on their items. Answers a failure text when a worker could not be
// started or ended with an exception; the other workers still finish the list.
[[nodiscard]] std::optional<std::string>
run_workers(std::size_t count, Job& job, JobHost& host, const FileList& files,
            const std::vector<std::size_t>& small_files,
            const ThreadLauncher& launch = default_launcher());

} // namespace kestrin
