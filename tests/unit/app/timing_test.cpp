// The delays and periods the program runs with, against their required values: tests shorten
// most of them, so only this check holds production to its numbers.
#include <gtest/gtest.h>

#include <chrono>

#include "app/process.hpp"
#include "engine/job.hpp"

namespace kestrin::testing {
namespace {

using std::chrono::milliseconds;

TEST(ProductionTiming, EveryDelayHasItsRequiredValue) {
    // What the program's core and its jobs are built with (start-up leaves both at default).
    const Timing core = process_links().timing;
    const Timing jobs = EngineContext{}.timing;
    const struct {
        const char* what;
        milliseconds actual;
        milliseconds required;
    } cases[] = {
        {"a queued job asks again whether it must wait", jobs.queue_recheck, milliseconds(300)},
        {"longest single wait on a job's wake counter", jobs.wake_wait, milliseconds(250)},
        {"status ticker period", core.ticker_period, milliseconds(250)},
        {"least time between tray tooltip refreshes", core.tooltip_interval, milliseconds(1000)},
        {"a clean hand-over's window goes back to the tray after", core.finish_watcher_delay,
         milliseconds(2500)},
        {"always-on-top spell of a hand-over", core.topmost_spell, milliseconds(800)},
        {"the quit command ends the process after", core.quit_delay, milliseconds(400)},
        {"the launch flusher looks every", core.pending_flush_poll, milliseconds(120)},
        {"gathered launches are handed over once quiet for", core.pending_flush_quiet,
         milliseconds(350)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual.count(), c.required.count()) << c.what;
    }
}

} // namespace
} // namespace kestrin::testing
