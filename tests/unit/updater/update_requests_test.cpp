// Requests for an update check: the throttle of plain requests, the flag and the wake-up.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "updater/update_requests.hpp"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

TEST(UpdateThrottle, WholeSecondsSinceTheLastPassStarted) {
    const MonoTime start = MonoTime{} + 5000s;
    struct Case {
        const char* label;
        std::optional<MonoTime> last;
        MonoTime now;
        bool passes;
    };
    const Case cases[] = {
        {"no pass yet", std::nullopt, MonoTime{}, true},
        {"just started", start, start, false},
        {"599.9 s", start, start + 599900ms, false},
        {"600.0 s", start, start + 600s, true},
        {"hours later", start, start + 3h, true},
        {"clock reads earlier", start, start - 1s, false},
        {"clock reads much earlier", start, start - 3h, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(request_passes_throttle(c.last, c.now, 600s), c.passes) << c.label;
    }
}

void clear_request() {
    std::lock_guard lock(UPDATE_WAKE->lock);
    UPDATE_WAKE->check_requested = false;
    UPDATE_WAKE->forced = false;
}

bool requested() {
    std::lock_guard lock(UPDATE_WAKE->lock);
    return UPDATE_WAKE->check_requested;
}

bool forced() {
    std::lock_guard lock(UPDATE_WAKE->lock);
    return UPDATE_WAKE->forced;
}

void set_last_start(std::optional<MonoTime> start) {
    std::lock_guard lock(LAST_UPDATE_CHECK->lock);
    LAST_UPDATE_CHECK->started = start;
}

// The tests below share the process-wide flags, so they run as one sequence.
TEST(UpdateRequests, PlainRequestsAreThrottledForcedOnesNever) {
    clear_request();
    set_last_start(std::nullopt);
    request_update_check(false); // no pass has started: goes through
    EXPECT_TRUE(requested());
    EXPECT_FALSE(forced());

    clear_request();
    set_last_start(std::chrono::steady_clock::now());
    request_update_check(false); // a pass started just now: dropped
    EXPECT_FALSE(requested());
    request_update_check(true);
    EXPECT_TRUE(requested());
    EXPECT_TRUE(forced());
    request_update_check(false); // dropped; the forced request stays pending as it was
    EXPECT_TRUE(forced());

    clear_request();
    set_last_start(std::chrono::steady_clock::now() - 601s);
    request_update_check(false);
    EXPECT_TRUE(requested());
    EXPECT_FALSE(forced());

    clear_request();
    set_last_start(std::nullopt);
}

TEST(UpdateRequests, ARequestWakesAWaiter) {
    clear_request();
    bool waiting = false;
    bool woke = false;
    std::thread waiter([&] {
        std::unique_lock lock(UPDATE_WAKE->lock);
        waiting = true;
        // Without the wake-up this only ends at the bound (the test then takes that long).
        woke = UPDATE_WAKE->wake.wait_for(lock, 60s, [] { return UPDATE_WAKE->check_requested; });
        UPDATE_WAKE->check_requested = false;
        UPDATE_WAKE->forced = false;
    });
    // Once the flag reads true under the lock, the waiter has released it inside its wait.
    for (;;) {
        {
            std::lock_guard lock(UPDATE_WAKE->lock);
            if (waiting) {
                break;
            }
        }
        std::this_thread::yield();
    }
    request_update_check(true);
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_FALSE(requested());
}

} // namespace
} // namespace kestrin
