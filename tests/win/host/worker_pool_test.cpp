// The command workers: order, growth up to the limit while work waits, throwing work, and
// draining on destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/worker_pool.hpp"

namespace kestrin::win32 {
namespace {

// A bound on every wait, so that a fault fails the test instead of hanging it.
constexpr auto kBound = std::chrono::seconds(60);

TEST(WorkerPool, OneWorkerRunsWorkInSubmissionOrder) {
    std::vector<int> order;
    {
        WorkerPool pool(1);
        for (int i = 0; i < 300; ++i) {
            ASSERT_TRUE(pool.submit([&order, i] { order.push_back(i); }));
        }
    } // joined: every item has run
    ASSERT_EQ(order.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(order[i], i);
    }
}

TEST(WorkerPool, AWorkerBlockedInADialogDoesNotHoldUpLaterWork) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> first_saw_gate{false};
    {
        WorkerPool pool(2);
        // Waits like a worker that shows a dialog until the user answers.
        ASSERT_TRUE(pool.submit(
            [&] { first_saw_gate = opened.wait_for(kBound) == std::future_status::ready; }));
        ASSERT_TRUE(pool.submit([&] { gate.set_value(); }));
    }
    EXPECT_TRUE(first_saw_gate);
}

TEST(WorkerPool, GrowsWhileWorkWaitsButNeverPastItsLimit) {
    constexpr int kLimit = 3;
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    int peak = 0;
    bool limit_reached = false;
    bool all_met = true;
    std::set<std::thread::id> threads;
    {
        WorkerPool pool(kLimit);
        // The first three wait until all three run at once: the pool had to grow to three.
        for (int i = 0; i < 3 * kLimit; ++i) {
            const bool meet = i < kLimit;
            ASSERT_TRUE(pool.submit([&, meet] {
                std::unique_lock<std::mutex> guard(lock);
                threads.insert(std::this_thread::get_id());
                peak = std::max(peak, ++running);
                limit_reached = limit_reached || running == kLimit;
                changed.notify_all();
                if (meet && !changed.wait_for(guard, kBound, [&] { return limit_reached; })) {
                    all_met = false;
                }
                --running;
            }));
        }
    }
    EXPECT_TRUE(all_met);
    EXPECT_EQ(peak, kLimit);
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(kLimit));
}

TEST(WorkerPool, ThrowingWorkIsDroppedAndTheWorkerGoesOn) {
    std::vector<int> ran;
    {
        WorkerPool pool(1);
        ASSERT_TRUE(pool.submit([] { throw std::runtime_error("command failed"); }));
        ASSERT_TRUE(pool.submit([] { throw 7; }));
        ASSERT_TRUE(pool.submit([&] { ran.push_back(1); }));
    }
    EXPECT_EQ(ran, std::vector<int>{1});
}

TEST(WorkerPool, DestructionLetsQueuedWorkFinishIncludingWorkItQueues) {
    std::atomic<int> count{0};
    std::atomic<int> refused{0};
    {
        WorkerPool pool(2);
        for (int i = 0; i < 200; ++i) {
            ASSERT_TRUE(pool.submit([&] { ++count; }));
        }
        std::promise<void> nested_done;
        std::future<void> nested = nested_done.get_future();
        ASSERT_TRUE(pool.submit([&] {
            if (!pool.submit([&] {
                    ++count;
                    nested_done.set_value();
                })) {
                ++refused;
                nested_done.set_value();
            }
        }));
        ASSERT_EQ(nested.wait_for(kBound), std::future_status::ready);
    }
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(count.load(), 201);
}

TEST(WorkerPool, ALimitOfZeroStillRunsWork) {
    std::atomic<bool> ran{false};
    {
        WorkerPool pool(0);
        ASSERT_TRUE(pool.submit([&] { ran = true; }));
    }
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace kestrin::win32
