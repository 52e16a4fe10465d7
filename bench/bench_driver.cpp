// Runs one transfer job to its end without a window and prints what the benchmark needs:
//   kc_bench_driver [--move] [--verify] [--threads N] [--quiet] SOURCE... DEST
// Exit code 0 when the job ended cleanly, 1 when it did not, 2 for a usage error.
#include <windows.h>
// after windows.h, which it needs
#include <psapi.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/job.hpp"
#include "engine/runner.hpp"
#include "engine/snapshot.hpp"
#include "sys/win32/backend.hpp"
#include "util/utf.hpp"

namespace {

using namespace kestrin;

// Nothing to wait for and nobody to tell: the driver runs a single job.
class DriverHost final : public JobHost {
public:
    bool must_wait(const Job&) override { return false; }
    void mark_dirty() override {}
    void job_finished(const JobPtr&) override {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return finished_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool finished_ = false;
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    bool move = false;
    bool verify = false;
    bool quiet = false;
    std::uint64_t threads = 0;
    std::vector<std::string> paths;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(utf16_to_utf8(reinterpret_cast<const char16_t*>(argv[i])));
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--move") {
            move = true;
        } else if (args[i] == "--verify") {
            verify = true;
        } else if (args[i] == "--quiet") {
            quiet = true;
        } else if (args[i] == "--threads" && i + 1 < args.size()) {
            threads = std::stoull(args[++i]);
        } else {
            paths.push_back(args[i]);
        }
    }
    if (paths.size() < 2) {
        std::fprintf(stderr, "usage: kc_bench_driver [--move] [--verify] [--threads N] [--quiet] "
                             "SOURCE... DEST\n");
        return 2;
    }
    const std::string dest = paths.back();
    paths.pop_back();

    EngineContext ctx;
    ctx.fs = &win32::real_file_system();
    ctx.volumes = &win32::real_volumes();
    ctx.system = &win32::real_system();

    const auto start = std::chrono::steady_clock::now();
    JobPtr job = new_job(ctx, 1, move ? Op::move : Op::copy, paths, dest, "app",
                         Conflict::overwrite, verify, threads);
    DriverHost host;
    // The run's thread is kept and joined rather than detached: it still has steps to take
    // after the job has finished (it wakes waiters and lets go of the job), and a process that
    // ends meanwhile tears down what the thread is using.
    std::thread run_thread;
    const ThreadLauncher keep = [&run_thread](std::function<void()> body) {
        run_thread = std::thread(std::move(body));
        return std::thread();
    };
    // A thread that cannot start ends the job failed, reported on this thread.
    (void)start_job(job, host, keep);
    host.wait();
    if (run_thread.joinable()) {
        run_thread.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const JobSnapshot snap = snapshot(*job);
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof(pmc);
    const bool have_memory = GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc)) != 0;
    std::printf("status=%s files=%llu bytes=%llu failed=%llu threads=%llu seconds=%.3f\n",
                snap.status.c_str(), static_cast<unsigned long long>(snap.done_files),
                static_cast<unsigned long long>(snap.done_bytes),
                static_cast<unsigned long long>(snap.failed),
                static_cast<unsigned long long>(snap.threads), seconds);
    if (have_memory) {
        std::printf("peak_memory_bytes=%llu\n",
                    static_cast<unsigned long long>(pmc.PeakWorkingSetSize));
    }
    if (!quiet || !ended_cleanly(*job)) {
        for (const std::string& e : snap.errors) {
            std::printf("error: %s\n", e.c_str());
        }
        for (const FileEntry& f : list_files(*job, 20)) {
            if (f.error) {
                std::printf("failed: %s: %s\n", f.name.c_str(), f.error->c_str());
            }
        }
    }
    std::fflush(stdout);
    return ended_cleanly(*job) ? 0 : 1;
}
