// The status ticker's "jobs" event and the tray tooltip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "app/commands.hpp"
#include "app/jobs.hpp"
#include "app/ticker.hpp"
#include "app_fakes.hpp"

namespace kestrin::testing {
namespace {

using Clock = StatusTicker::Clock;
using std::chrono::milliseconds;

constexpr std::uint64_t MiB = 1024 * 1024;

TEST(Tooltip, Texts) {
    struct Case {
        std::uint64_t active;
        std::uint64_t speed;
        std::string text;
    };
    const Case cases[] = {
        {0, 0, "KESTRIN Copier"},
        {0, 123456, "KESTRIN Copier"},
        {1, 50 * MiB, "KESTRIN Copier: 1 active, 50.0 MB/s"},
        {2, static_cast<std::uint64_t>(45.3 * MiB), "KESTRIN Copier: 2 active, 45.3 MB/s"},
        {3, 0, "KESTRIN Copier: 3 active, 0 B/s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tooltip_text(c.active, c.speed), c.text);
    }
}

TEST(Tooltip, TotalSpeedSaturates) {
    struct Case {
        std::vector<double> speeds;
        std::uint64_t total;
    };
    const Case cases[] = {
        {{}, 0},
        {{1.9, 2.2}, 4},
        {{-5.0}, 0},
        {{std::nan("")}, 0},
        {{1e30}, std::numeric_limits<std::uint64_t>::max()},
        {{std::numeric_limits<double>::infinity()}, std::numeric_limits<std::uint64_t>::max()},
    };
    for (const Case& c : cases) {
        std::vector<JobSnapshot> snaps;
        for (double s : c.speeds) {
            JobSnapshot j;
            j.speed = s;
            snaps.push_back(j);
        }
        EXPECT_EQ(total_speed(snaps), c.total);
    }
}

std::vector<std::uint64_t> ids_in(const std::string& payload) {
    std::vector<std::uint64_t> ids;
    const auto v = json::parse(payload);
    for (const json::Value& item : *v->as_array()) {
        ids.push_back(*item.find("id")->as_u64());
    }
    return ids;
}

TEST(Ticker, IdleSendsNothing) {
    CoreFixture f;
    const auto t0 = Clock::time_point{} + std::chrono::hours(1);
    StatusTicker ticker(f.core, t0);
    for (int i = 1; i <= 8; ++i) {
        ticker.tick(t0 + milliseconds(250 * i));
    }
    EXPECT_TRUE(f.host.events().empty());
    EXPECT_TRUE(f.host.tooltips().empty());
}

TEST(Ticker, OneEventAfterAChangeThenQuiet) {
    CoreFixture f;
    f.add_job(JobStatus::done);
    f.core.jobs_dirty = true;
    const auto t0 = Clock::time_point{} + std::chrono::hours(1);
    StatusTicker ticker(f.core, t0);
    ticker.tick(t0 + milliseconds(250));
    ticker.tick(t0 + milliseconds(500));
    const auto events = f.host.events_named("jobs");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(ids_in(events[0].payload), std::vector<std::uint64_t>{1});
    EXPECT_FALSE(f.core.jobs_dirty.load());
}

TEST(Ticker, ActiveJobsSendEveryTickNewestFirstAndKeepTheDirtyFlag) {
    CoreFixture f;
    f.add_job(JobStatus::running);
    f.add_job(JobStatus::done);
    f.add_job(JobStatus::queued);
    {
        // Appended out of id order: the event still lists 3, 2, 1.
        std::lock_guard lock(f.core.jobs_lock);
        std::swap(f.core.jobs[0], f.core.jobs[1]);
    }
    f.core.jobs_dirty = true;
    const auto t0 = Clock::time_point{} + std::chrono::hours(1);
    StatusTicker ticker(f.core, t0);
    for (int i = 1; i <= 4; ++i) {
        ticker.tick(t0 + milliseconds(250 * i));
    }
    const auto events = f.host.events_named("jobs");
    ASSERT_EQ(events.size(), 4u);
    for (const auto& e : events) {
        EXPECT_EQ(ids_in(e.payload), (std::vector<std::uint64_t>{3, 2, 1}));
    }
    EXPECT_TRUE(f.core.jobs_dirty.load()); // only consumed on ticks without an active job
    // Every job got a sample with the measured interval, finished ones too.
    const auto samples = f.engine.samples();
    ASSERT_EQ(samples.size(), 12u);
    for (const auto& [id, dt] : samples) {
        EXPECT_DOUBLE_EQ(dt, 0.25);
    }
}

TEST(Ticker, MeasuredIntervalNotTheNominalOne) {
    CoreFixture f;
    f.add_job(JobStatus::running);
    const auto t0 = Clock::time_point{} + std::chrono::hours(1);
    StatusTicker ticker(f.core, t0);
    ticker.tick(t0 + milliseconds(400));
    ticker.tick(t0 + milliseconds(300)); // a clock that reads earlier counts as no time
    const auto samples = f.engine.samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_DOUBLE_EQ(samples[0].second, 0.4);
    EXPECT_DOUBLE_EQ(samples[1].second, 0.0);
}

TEST(Ticker, TooltipOncePerSecondAndAtOnceWhenActivityFlips) {
    CoreFixture f;
    const JobPtr job = f.add_job(JobStatus::running);
    JobSnapshot s;
    s.id = job->id;
    s.status = "running";
    s.speed = 50.0 * MiB;
    f.engine.script(s);
    const auto t0 = Clock::time_point{} + std::chrono::hours(1);
    StatusTicker ticker(f.core, t0);

    const std::string busy = "KESTRIN Copier: 1 active, 50.0 MB/s";
    ticker.tick(t0 + milliseconds(250)); // flips to active: refreshed at once
    EXPECT_EQ(f.host.tooltips(), std::vector<std::string>{busy});
    ticker.tick(t0 + milliseconds(500));
    ticker.tick(t0 + milliseconds(750));
    ticker.tick(t0 + milliseconds(1000));
    EXPECT_EQ(f.host.tooltips().size(), 1u);
    ticker.tick(t0 + milliseconds(1250)); // one second after the last refresh
    EXPECT_EQ(f.host.tooltips(), (std::vector<std::string>{busy, busy}));

    // The job ends: the finished job marks the list changed, the next tick sends it and the
    // tooltip goes back at once.
    set_status(*job, JobStatus::done);
    s.status = "done";
    s.speed = 0;
    f.engine.script(s);
    f.core.jobs_dirty = true;
    ticker.tick(t0 + milliseconds(1500));
    EXPECT_EQ(f.host.tooltips().back(), "KESTRIN Copier");
    EXPECT_EQ(f.host.events_named("jobs").size(), 6u);
}

TEST(Ticker, PausedAndQueuedJobsCountAsActiveInTheTooltip) {
    CoreFixture f;
    const char* statuses[] = {"paused", "queued", "done", "failed", "cancelled"};
    for (const char* st : statuses) {
        const JobPtr job = f.add_job(JobStatus::running);
        JobSnapshot s;
        s.id = job->id;
        s.status = st;
        f.engine.script(s);
    }
    const auto t0 = Clock::time_point{} + std::chrono::hours(1);
    StatusTicker ticker(f.core, t0);
    ticker.tick(t0 + milliseconds(250));
    EXPECT_EQ(f.host.tooltips(), std::vector<std::string>{"KESTRIN Copier: 2 active, 0 B/s"});
}

TEST(Ticker, WithoutAHostNothingIsSent) {
    CoreFixture f({}, {}, /*with_host=*/false);
    f.add_job(JobStatus::running);
    const auto t0 = Clock::time_point{} + std::chrono::hours(1);
    StatusTicker ticker(f.core, t0);
    ticker.tick(t0 + milliseconds(250));
    // The host arrives: active did not change in the ticker's eyes, but the first tooltip is
    // due because activity flipped relative to the last tick that sent.
    f.app_handle.set(&f.host);
    ticker.tick(t0 + milliseconds(500));
    EXPECT_EQ(f.host.events_named("jobs").size(), 1u);
    EXPECT_EQ(f.host.tooltips().size(), 1u);
}

} // namespace
} // namespace kestrin::testing

namespace kestrin::testing {
namespace {

// The ticker runs on its own thread while commands and finishing jobs change the list: every
// event it sends is a well-formed list, newest first, and the last change is sent.
TEST(Ticker, RunsAlongsideCommandsAndFinishingJobs) {
    CoreFixture f;
    std::atomic<bool> stop{false};
    std::thread ticker_thread([&] {
        StatusTicker ticker(f.core, Clock::now());
        while (!stop.load()) {
            ticker.tick(Clock::now());
            std::this_thread::yield();
        }
    });
    std::thread creator([&] {
        for (int i = 0; i < 60; ++i) {
            create_job(f.core, {"C:\\a"}, "D:\\b", Op::copy, "app", 255, 2);
        }
    });
    std::thread finisher([&] {
        for (std::uint64_t id = 1; id <= 60; ++id) {
            JobPtr job;
            while (!(job = find_job(f.core, id))) {
                std::this_thread::yield();
            }
            set_status(*job, id % 3 == 0 ? JobStatus::cancelled : JobStatus::done);
            f.core.job_finished(job);
            if (id == 60) {
                break; // the last job stays for the last change below
            }
            if (id % 10 == 0) {
                clear_finished(f.core);
            }
            job_action(f.core, id, "dismiss");
        }
    });
    creator.join();
    finisher.join();
    stop = true;
    ticker_thread.join();
    // A tick sends what the threads left marked; then one change alone, the dismissal of the
    // last job, must reach the page by the next tick.
    const auto t0 = Clock::now();
    StatusTicker last(f.core, t0);
    last.tick(t0 + milliseconds(250));
    ASSERT_EQ(ids_in(f.host.events_named("jobs").back().payload), std::vector<std::uint64_t>{60});
    job_action(f.core, 60, "dismiss");
    last.tick(t0 + milliseconds(500));

    const auto events = f.host.events_named("jobs");
    ASSERT_FALSE(events.empty());
    for (const auto& e : events) {
        const std::vector<std::uint64_t> ids = ids_in(e.payload);
        EXPECT_TRUE(std::is_sorted(ids.rbegin(), ids.rend())) << e.payload;
    }
    EXPECT_EQ(events.back().payload, "[]");
}

} // namespace
} // namespace kestrin::testing
