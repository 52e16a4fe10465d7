#include "engine/workers.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>

#include "engine/copy_file.hpp"
#include "engine/job_host.hpp"

namespace kestrin {
namespace {

// What the workers of one pool share. It lives on the job thread's stack until every worker
// has been joined.
struct Pool {
    Job& job;
    JobHost& host;
    const FileList& files;
    const std::vector<std::size_t>& small_files;
    std::atomic<std::size_t> next_index{0};
    std::mutex failure_lock;
    std::optional<std::string> failure; // the first abnormal end, guarded by failure_lock

    void fail(std::string text) {
        std::lock_guard lock(failure_lock);
        if (!failure) {
            failure = std::move(text);
        }
    }
};

void copy_worker_loop(Pool& pool) {
    try {
        // Made at the first verification and kept for every later file of this worker; freed
        // when the loop returns, before the thread ends.
        VerifyBuffers buffers;
        while (!pool.job.cancel.load()) {
            const std::size_t i = pool.next_index.fetch_add(1);
            if (i >= pool.small_files.size()) {
                return;
            }
            copy_file_or_fail(pool.job, *pool.files[pool.small_files[i]], pool.host, buffers);
        }
    } catch (const std::exception& e) {
        pool.fail(std::string("A copy worker stopped unexpectedly: ") + e.what());
    } catch (...) {
        pool.fail("A copy worker stopped unexpectedly");
    }
}

} // namespace

void copy_file_or_fail(Job& job, FileItem& item, JobHost& host, VerifyBuffers& buffers) {
    try {
        copy_file(job, item, host, buffers);
    } catch (...) {
        item.done.store(0);
        item.skip.store(false);
        set_item_error(item, fault_text(std::current_exception()));
        item.state.store(FileState::failed);
        host.mark_dirty();
        throw;
    }
}

const ThreadLauncher& default_launcher() {
    static const ThreadLauncher launcher = [](std::function<void()> body) {
        return std::thread(std::move(body));
    };
    return launcher;
}

std::size_t worker_count(std::uint64_t threads, std::size_t small_count) noexcept {
    if (threads == 0) {
        return 1;
    }
    const std::uint64_t n = std::min<std::uint64_t>({threads, small_count, MAX_COPY_WORKERS});
    return static_cast<std::size_t>(n);
}

std::optional<std::string> run_workers(std::size_t count, Job& job, JobHost& host,
                                       const FileList& files,
                                       const std::vector<std::size_t>& small_files,
                                       const ThreadLauncher& launch) {
    Pool pool{job, host, files, small_files, {}, {}, {}};
    std::vector<std::thread> workers;
    workers.reserve(count);
    for (std::size_t w = 0; w < count; ++w) {
        try {
            workers.push_back(launch([&pool] { copy_worker_loop(pool); }));
        } catch (const std::exception& e) {
            // The workers already running still go through the whole list.
            pool.fail(std::string("Couldn't start a copy worker: ") + e.what());
            break;
        } catch (...) {
            pool.fail("Couldn't start a copy worker");
            break;
        }
    }
    for (std::thread& worker : workers) {
        if (worker.joinable()) {
            worker.join();
        }
    }
    return std::move(pool.failure);
}

} // namespace kestrin
