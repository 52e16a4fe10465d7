#pragma once
// A job's world for the runner tests: the fake file system, volumes and system, a host whose
// queue answer and finished handling the test controls, and bounded waits for what other
// threads do.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/job.hpp"
#include "engine/job_host.hpp"
#include "engine/runner.hpp"
#include "support/fake_file_system.hpp"
#include "support/fake_system.hpp"
#include "support/fake_volumes.hpp"

namespace kestrin::test {

// Waits until `done` holds, looking every millisecond. The bound only turns a hang into a
// failure; no test depends on how long anything takes.
template <typename Pred> [[nodiscard]] bool eventually(Pred done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class TestHost final : public JobHost {
public:
    std::atomic<bool> hold{false};                  // must_wait's answer
    std::function<void(const JobPtr&)> on_finished; // runs inside job_finished
    std::function<void()> on_dirty;                 // runs inside mark_dirty

    bool must_wait(const Job&) override {
        {
            std::lock_guard lock(mutex_);
            job_thread_ = std::this_thread::get_id();
        }
        return hold.load();
    }
    void mark_dirty() override {
        if (on_dirty) {
            on_dirty();
        }
    }
    void job_finished(const JobPtr& job) override {
        if (on_finished) {
            on_finished(job);
        }
        {
            std::lock_guard lock(mutex_);
            ++finished_;
            finished_status_.push_back(job_status(*job));
            finished_phase_.push_back(job_phase(*job));
        }
        cv_.notify_all();
    }

    // Waits until job_finished has been called `n` times in all.
    [[nodiscard]] bool wait_finished(int n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return finished_ >= n; });
    }
    [[nodiscard]] int finished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    // Status and phase as job_finished saw them, one per call.
    [[nodiscard]] std::vector<JobStatus> finished_statuses() const {
        std::lock_guard lock(mutex_);
        return finished_status_;
    }
    [[nodiscard]] std::vector<JobPhase> finished_phases() const {
        std::lock_guard lock(mutex_);
        return finished_phase_;
    }
    [[nodiscard]] std::thread::id job_thread() const {
        std::lock_guard lock(mutex_);
        return job_thread_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int finished_ = 0;
    std::vector<JobStatus> finished_status_;
    std::vector<JobPhase> finished_phase_;
    std::thread::id job_thread_;
};

class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        volumes.add_drive(FakeDrive{.root = "D:\\"});
        ctx.fs = &fs;
        ctx.volumes = &volumes;
        ctx.system = &system;
        // Short waits keep the tests quick; what is tested never depends on their length.
        ctx.timing.queue_recheck = std::chrono::milliseconds(2);
        ctx.timing.wake_wait = std::chrono::milliseconds(2);
        fs.set_chunk_size(1024);
        fs.add_folder("C:\\");
        fs.add_folder("D:\\");
    }

    JobPtr make_job(Op op, std::vector<std::string> sources, std::string dest,
                    Conflict conflict = Conflict::ask, bool verify = false,
                    std::uint64_t threads = 4) {
        return new_job(ctx, next_id_++, op, std::move(sources), std::move(dest), "app", conflict,
                       verify, threads);
    }

    // Starts the job and waits until its run, job_finished included, is over.
    void run(const JobPtr& job) {
        ASSERT_TRUE(start_job(job, host));
        wait_run_over(job);
    }

    // The run's flag is cleared only after job_finished has returned.
    static void wait_run_over(const JobPtr& job) {
        ASSERT_TRUE(eventually([&] { return !job->run_active.load(); }));
    }

    // Waits until the job asks a question of `kind`, then answers it with `id`.
    void answer_when_asked(Job& job, std::string_view kind, std::string id) {
        ASSERT_TRUE(eventually([&] { return open_prompt_kind(job) == kind; })) << kind;
        set_answer(job, std::move(id));
    }

    static std::string open_prompt_kind(const Job& job) {
        std::lock_guard lock(job.prompt_lock);
        return job.prompt ? job.prompt->kind : std::string();
    }
    static std::optional<Prompt> open_prompt(const Job& job) {
        std::lock_guard lock(job.prompt_lock);
        return job.prompt;
    }
    static bool answer_pending(const Job& job) {
        std::lock_guard lock(job.answer_lock);
        return job.answer.has_value();
    }

    static FileItem* item_named(const Job& job, std::string_view name) {
        for (const FileItemPtr& item : *job_files(job)) {
            if (item->name == name) {
                return item.get();
            }
        }
        return nullptr;
    }
    static FileState state_of(const Job& job, std::string_view name) {
        const FileItem* item = item_named(job, name);
        EXPECT_NE(item, nullptr) << name;
        return item ? item->state.load() : FileState::pending;
    }

    FakeFileSystem fs;
    FakeVolumes volumes;
    FakeSystem system;
    EngineContext ctx;
    TestHost host;

private:
    std::uint64_t next_id_ = 1;
};

} // namespace kestrin::test
