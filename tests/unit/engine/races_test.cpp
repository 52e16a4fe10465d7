// Concurrency of the job's control: the flags, the wake counter, and pause, skip and cancel
// arriving while several threads copy files. Run under ThreadSanitizer as well. Waits are made
// long on purpose: a lost wake-up hangs the test instead of passing by time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/copy_file.hpp"
#include "engine_fixture.hpp"

namespace kestrin {
namespace {

using test::EngineFixture;

constexpr auto FOREVER = std::chrono::hours(1);

TEST(JobRaces, EveryPauseWaiterWakesOnNotify) {
    EngineFixture f;
    const JobPtr job = f.make_job(Op::copy, {}, "D:\\dst");
    // With this bound, each return from a wait depends on a notify and not on a timer.
    job->ctx.timing.wake_wait = FOREVER;
    job->paused = true;
    constexpr int WAITERS = 6;
    constexpr int ROUNDS = 50;

    // Through a pause that flips many times and then lifts for good: every waiter gets
    // through every round, none is told the job was cancelled.
    std::atomic<int> through{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> waiters;
    // Each waiter calls wait_while_paused ROUNDS times, counting a true (go on) apart from a false
    // (cancelled).
    for (int i = 0; i < WAITERS; ++i) {
        waiters.emplace_back([&] {
            for (int round = 0; round < ROUNDS; ++round) {
                (wait_while_paused(*job) ? through : refused).fetch_add(1);
            }
        });
    }
    // The last flip (i = 199, odd) already clears the pause. The explicit clear and notify after
    // the loop make the final state certain either way.
    for (int i = 0; i < 200; ++i) {
        job->paused = (i % 2) == 0;
        notify_job(*job);
    }
    job->paused = false;
    notify_job(*job);
    for (auto& t : waiters) {
        t.join();
    }
    // 6 waiters times 50 rounds gives 300 passes.
    EXPECT_EQ(through.load(), WAITERS * ROUNDS);
    EXPECT_EQ(refused.load(), 0);

    // Held by a pause that never lifts, a cancel wakes every waiter with "cancelled".
    through = 0;
    refused = 0;
    // Whether a waiter's first call blocks on the pause or already sees the cancel, it returns
    // false once and the thread stops. So refused reaches WAITERS and through stays 0.
    job->paused = true;
    notify_job(*job);
    waiters.clear();
    for (int i = 0; i < WAITERS; ++i) {
        waiters.emplace_back([&] {
            for (int round = 0; round < ROUNDS; ++round) {
                if (!wait_while_paused(*job)) {
                    refused.fetch_add(1);
                    return;
                }
                through.fetch_add(1);
            }
        });
    }
    job->cancel = true;
    notify_job(*job);
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(through.load(), 0);
    EXPECT_EQ(refused.load(), WAITERS);
    EXPECT_FALSE(wait_while_paused(*job)); // cancelled: never blocks, answers false
}

// The taker holds wake_lock while it checks for an answer and passes that lock to wait_for_wake.
// An answer set between the check and the wait should therefore still end the wait. Answers
// overwrite one another, so only the last one, "end", has to arrive.
TEST(JobRaces, AnswersReachAWaiterThroughTheWakeCounter) {
    EngineFixture f;
    const JobPtr job = f.make_job(Op::copy, {}, "D:\\dst");
    job->ctx.timing.wake_wait = FOREVER;
    std::string last;
    std::thread taker([&] {
        std::unique_lock lock(job->wake_lock);
        for (;;) {
            std::optional<std::string> answer;
            {
                std::lock_guard a(job->answer_lock);
                // swap takes the answer and leaves nullopt in its place, so each answer is taken
                // once.
                answer.swap(job->answer);
            }
            if (answer) {
                last = *answer;
                if (last == "end") {
                    return;
                }
                continue;
            }
            wait_for_wake(*job, lock);
        }
    });
    std::thread giver([&] {
        for (int i = 0; i < 300; ++i) {
            set_answer(*job, "skip");
        }
        set_answer(*job, "end");
    });
    giver.join();
    taker.join();
    EXPECT_EQ(last, "end");
}

TEST(JobRaces, PauseSkipAndCancelWhileWorkersCopy) {
    EngineFixture f;
    // 64-byte chunks split each file into many steps, leaving room for pause, skip and cancel to
    // land during one copy.
    f.fs.set_chunk_size(64);
    std::vector<PlanEntry> entries;
    std::vector<std::string> contents;
    // There are 40 files of 2048 + 64·i bytes, each filled with one letter, so a partial or
    // mixed-up target shows in its content.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        contents.push_back(std::string(2048 + i * 64, static_cast<char>('a' + i % 26)));
        f.fs.add_file("C:\\src\\" + name, contents.back());
        entries.push_back(
            PlanEntry{"C:\\src\\" + name, "D:\\dst\\" + name, name, contents.back().size(), true});
    }
    f.fs.add_folder("D:\\dst");
    // The job is a verified move: a done file must have its source removed and a target equal to
    // the original.
    const JobPtr job = f.make_job(Op::move, {"C:\\src"}, "D:\\dst", /*verify=*/true);
    job->ctx.timing.wake_wait = FOREVER;
    const auto items = test::install_items(*job, entries);

    // next gives each item index to exactly one of the four workers. started holds the controller
    // back until some copy is under way.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> started{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            VerifyBuffers buffers;
            while (!job->cancel.load()) {
                const std::size_t i = next.fetch_add(1);
                if (i >= items.size()) {
                    return;
                }
                started = true;
                copy_file(*job, *items[i], f.host, buffers);
            }
        });
    }
    std::thread controller([&] {
        while (!started.load()) {
            std::this_thread::yield();
        }
        // Thirty rounds of pause and resume, with skip_current on every third round. Then cancel
        // is raised while paused and the pause is cleared, so blocked workers wake to the cancel.
        for (int i = 0; i < 30; ++i) {
            job->paused = true;
            notify_job(*job);
            std::this_thread::yield();
            job->paused = false;
            notify_job(*job);
            if (i % 3 == 0) {
                skip_current(*job);
            }
            std::this_thread::yield();
        }
        job->paused = true;
        notify_job(*job);
        job->cancel = true;
        job->paused = false;
        notify_job(*job);
    });
    controller.join();
    for (auto& t : workers) {
        t.join();
    }

    // Each item must end in one of three consistent states. Any other state, failed included,
    // fails the test and reports the item's error.
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        const FileItem& item = *items[i];
        const auto source = f.fs.content(entries[i].src);
        const auto target = f.fs.content(entries[i].dst);
        switch (item.state.load()) {
        case FileState::done:
            EXPECT_EQ(item.done.load(), item.size);
            EXPECT_EQ(target, contents[i]);
            EXPECT_FALSE(source.has_value());
            break;
        // A skipped file left no target and an untouched source.
        case FileState::skipped:
            EXPECT_EQ(item.done.load(), 0u);
            EXPECT_FALSE(target.has_value());
            EXPECT_EQ(source, contents[i]);
            break;
        case FileState::pending:
            // Never started, or interrupted: the source is whole; a target is absent or a
            // complete copy left by a cancel during verification.
            EXPECT_EQ(item.done.load(), 0u);
            EXPECT_EQ(source, contents[i]);
            if (target) {
                EXPECT_EQ(*target, contents[i]);
            }
            break;
        default:
            ADD_FAILURE() << "unexpected state " << file_state_name(item.state.load()) << " error "
                          << item_error(item).value_or("");
        }
    }
}

} // namespace
} // namespace kestrin
