// The update thread's passes on fakes: a scripted updater component, a fake clock that moves
// only when the waits or the download move it, and a log of every status change, sleep, wait
// and marker call in the order they happened.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_system.hpp"
#include "updater/update_cycle.hpp"
#include "updater/update_requests.hpp"
#include "json/writer.hpp"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// Renders compact JSON with keys in declared order, so log entries can be compared as exact
// strings against st().
std::string status_text(const UpdateStatus& s) {
    return json::write(update_reply_value(s), json::Style::Compact, json::KeyOrder::Declared);
}

// One read of the download: the time it takes on the fake clock, then its length.
struct Chunk {
    // Added to the fake clock before the chunk is reported, so the progress throttle sees this
    // much elapsed time.
    std::chrono::milliseconds takes;
    std::uint64_t length;
};

// One pass's scripted behaviour. FakeUpdater holds it by reference, so replacing the fixture's
// script between passes changes what the next pass sees. A build_error makes build_updater fail
// before any check. The total is handed to every chunk report as the announced size.
struct Script {
    std::optional<std::string> build_error;
    CheckAnswer check;
    // One pass is one run_update_cycle call.
    std::function<void()> during_check; // runs inside the check (requests made during a pass)
    std::vector<Chunk> chunks;
    std::optional<std::uint64_t> total;
    std::optional<std::string> download_error;
    std::optional<std::string> install_error;
};

class FakeUpdater final : public UpdaterComponent {
public:
    FakeUpdater(const Script& script, test::FakeSystem& clock, Log& log)
        : script_(script), clock_(clock), log_(log) {}

    CheckAnswer check() override {
        log_.push_back("check");
        if (script_.during_check) {
            script_.during_check();
        }
        return script_.check;
    }
    Outcome<std::string> download(const UpdateOffer&, const DownloadChunk& on_chunk,
                                  const std::function<void()>& on_complete) override {
        log_.push_back("download");
        // Every chunk is reported even when download_error is set, so a failed download can leave
        // progress behind; the LaterPasses test relies on this, keeping 0.25.
        for (const Chunk& c : script_.chunks) {
            clock_.advance(c.takes);
            on_chunk(c.length, script_.total);
        }
        if (script_.download_error) {
            return Outcome<std::string>::failure(*script_.download_error);
        }
        // Called only on success, before the bytes are returned; the failure path skips it.
        on_complete();
        return Outcome<std::string>::success("installer bytes");
    }
    std::optional<std::string> install(const UpdateOffer&, const std::string& bytes) override {
        log_.push_back("install " + bytes);
        // A nullopt return means the installer started, and the pass then ends at installing.
        return script_.install_error;
    }

private:
    const Script& script_;
    test::FakeSystem& clock_;
    Log& log_;
};

class FakeWaits final : public UpdateWaits {
public:
    FakeWaits(test::FakeSystem& clock, Log& log) : clock_(clock), log_(log) {}
    // A hook run inside the first sleep only. std::exchange clears it before the call, so it
    // cannot run again, even if it sleeps.
    std::function<void()> during_first_sleep;

    void sleep(std::chrono::milliseconds d) override {
        log_.push_back("sleep " + std::to_string(d.count()));
        if (during_first_sleep) {
            std::exchange(during_first_sleep, nullptr)();
        }
        clock_.advance(d);
    }
    // With a request pending, the wait ends without moving the clock; otherwise the full limit
    // passes. Either way both flags are cleared, so the request is taken, as TheRealWait test
    // expects of the real wait.
    void wait_for_request(std::chrono::milliseconds limit) override {
        std::lock_guard lock(UPDATE_WAKE->lock);
        const bool requested = UPDATE_WAKE->check_requested;
        log_.push_back("wait " + std::to_string(limit.count()) +
                       (requested ? " ends at once" : " runs out"));
        if (!requested) {
            clock_.advance(limit);
        }
        UPDATE_WAKE->check_requested = false;
        UPDATE_WAKE->forced = false;
    }

private:
    test::FakeSystem& clock_;
    Log& log_;
};

// Only version and notes are set; the fakes never read url or signature.
UpdateOffer offer(std::optional<std::string> notes = "Faster.") {
    UpdateOffer o;
    o.version = "1.2.0";
    o.notes = std::move(notes);
    return o;
}

CheckAnswer offer_answer(std::optional<std::string> notes = "Faster.") {
    CheckAnswer a;
    a.kind = CheckAnswer::Kind::offer;
    a.offer = offer(std::move(notes));
    return a;
}

// Sets only the error text and leaves kind at its default; the "check fails" case expects an error
// status from such an answer.
CheckAnswer error_answer(std::string text) {
    CheckAnswer a;
    a.error = std::move(text);
    return a;
}

CheckAnswer up_to_date() {
    CheckAnswer a;
    a.kind = CheckAnswer::Kind::up_to_date;
    return a;
}

class UpdateCycle : public ::testing::Test {
protected:
    // UPDATE_WAKE and LAST_UPDATE_CHECK are shared globals that outlive each test. Resetting them
    // keeps a request or start time from an earlier test from waking or throttling this one.
    void SetUp() override {
        {
            std::lock_guard lock(UPDATE_WAKE->lock);
            UPDATE_WAKE->check_requested = false;
            UPDATE_WAKE->forced = false;
        }
        std::lock_guard lock(LAST_UPDATE_CHECK->lock);
        LAST_UPDATE_CHECK->started.reset();
    }

    // Each lambda captures this, so the links are valid only while the fixture lives, and each
    // reads script, busy_answers and window_shown when it is called.
    UpdateLinks links() {
        UpdateLinks l;
        l.build_updater = [this]() -> Outcome<std::unique_ptr<UpdaterComponent>> {
            log.push_back("build");
            if (script.build_error) {
                return Outcome<std::unique_ptr<UpdaterComponent>>::failure(*script.build_error);
            }
            return Outcome<std::unique_ptr<UpdaterComponent>>::success(
                std::make_unique<FakeUpdater>(script, clock, log));
        };
        l.set_status = [this](const std::function<void(UpdateStatus&)>& change) {
            // Logs the whole status after the change, so every entry shows all six fields.
            log.push_back("status " + status_text(store.apply(change)));
        };
        l.set_progress = [this](double p) {
            const UpdateStatus s = store.apply([p](UpdateStatus& st) { st.progress = p; });
            log.push_back("progress " + json::write(json::Value::f64(s.progress)));
        };
        // Answers busy for the first busy_answers calls, counting down, and idle after that; with
        // 3 it gives busy, busy, busy, idle.
        l.transfers_active = [this] {
            const bool busy = busy_answers > 0;
            busy_answers -= busy ? 1 : 0;
            log.push_back(busy ? "busy" : "idle");
            return busy;
        };
        // The marker records this value at installing: true logs "marker show", false "marker
        // hide".
        l.main_window_shown = [this] { return window_shown; };
        l.write_relaunch_marker = [this](bool show) {
            log.push_back(std::string("marker ") + (show ? "show" : "hide"));
        };
        l.delete_relaunch_marker = [this] { log.push_back("marker deleted"); };
        l.clock = &clock;
        l.waits = &waits;
        return l;
    }

    // The status entries of the log only.
    Log statuses() const {
        Log out;
        for (const std::string& e : log) {
            if (e.starts_with("status ") || e.starts_with("progress ")) {
                out.push_back(e);
            }
        }
        return out;
    }

    // Declared before waits, which is initialised with references to clock and log.
    test::FakeSystem clock;
    Log log;
    FakeWaits waits{clock, log};
    Script script;
    UpdateStatusStore store;
    int busy_answers = 0;
    bool window_shown = true;
};

// Builds the expected log entry. The q lambda quotes text or writes null, and progress and checked
// go in as raw number text, such as "0.0" and "1700000000".
std::string st(const char* status, const char* latest, const char* notes, const char* progress,
               const char* error, const char* checked) {
    auto q = [](const char* v) {
        return v == nullptr ? std::string("null") : "\"" + std::string(v) + "\"";
    };
    return std::string("status {\"status\":\"") + status + "\",\"latest\":" + q(latest) +
           ",\"notes\":" + q(notes) + ",\"progress\":" + progress + ",\"error\":" + q(error) +
           ",\"checked\":" + checked + "}";
}

// In the install cases the marker is written before the 600 ms sleep and the install. A failed
// install deletes the marker before the error status shows, and a successful one leaves it in
// place.
TEST_F(UpdateCycle, EachPassWalksItsStatuses) {
    struct Case {
        const char* label;
        std::function<void(Script&)> setup;
        Log expected;
    };
    const Case cases[] = {
        {"the updater cannot be built",
         [](Script& s) { s.build_error = "The update key in this build is invalid."; },
         {st("checking", nullptr, nullptr, "0.0", nullptr, "0"), "build",
          st("error", nullptr, nullptr, "0.0", "The update key in this build is invalid.", "0")}},
        {"the check fails",
         [](Script& s) { s.check = error_answer("The update server answered with status 503."); },
         {st("checking", nullptr, nullptr, "0.0", nullptr, "0"), "build", "check",
          st("error", nullptr, nullptr, "0.0", "The update server answered with status 503.",
             "0")}},
        {"no newer release",
         [](Script& s) { s.check = up_to_date(); },
         {st("checking", nullptr, nullptr, "0.0", nullptr, "0"), "build", "check",
          st("uptodate", nullptr, nullptr, "0.0", nullptr, "1700000000")}},
        {"the download fails",
         [](Script& s) {
             s.check = offer_answer();
             s.download_error = "The download was incomplete.";
         },
         {st("checking", nullptr, nullptr, "0.0", nullptr, "0"), "build", "check",
          st("downloading", "1.2.0", "Faster.", "0.0", nullptr, "0"), "download",
          st("error", "1.2.0", "Faster.", "0.0", "The download was incomplete.", "0")}},
        {"the install fails: the marker goes before the error shows",
         [](Script& s) {
             s.check = offer_answer(std::nullopt);
             s.install_error = "Couldn't start the installer: Access denied.";
         },
         {st("checking", nullptr, nullptr, "0.0", nullptr, "0"), "build", "check",
          st("downloading", "1.2.0", nullptr, "0.0", nullptr, "0"), "download",
          st("ready", "1.2.0", nullptr, "1.0", nullptr, "0"), "idle",
          st("installing", "1.2.0", nullptr, "1.0", nullptr, "0"), "marker show", "sleep 600",
          "install installer bytes", "marker deleted",
          st("error", "1.2.0", nullptr, "1.0", "Couldn't start the installer: Access denied.",
             "0")}},
        {"the install returns without an error: the pass ends at installing",
         [](Script& s) { s.check = offer_answer(); },
         {st("checking", nullptr, nullptr, "0.0", nullptr, "0"), "build", "check",
          st("downloading", "1.2.0", "Faster.", "0.0", nullptr, "0"), "download",
          st("ready", "1.2.0", "Faster.", "1.0", nullptr, "0"), "idle",
          st("installing", "1.2.0", "Faster.", "1.0", nullptr, "0"), "marker show", "sleep 600",
          "install installer bytes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from a fresh script, a default status and an empty log; the status
        // returned by apply is discarded.
        script = Script{};
        (void)store.apply([](UpdateStatus& s) { s = UpdateStatus{}; });
        log.clear();
        c.setup(script);
        run_update_cycle(links());
        EXPECT_EQ(log, c.expected);
    }
}

// Pass one sends a single 500 ms chunk of 250 of 1000 bytes, reported as 0.25 because 500 > 400,
// and then fails. Pass two keeps latest, notes and 0.25 but clears the error, and checked takes
// the clock's 1700003600.
TEST_F(UpdateCycle, LaterPassesKeepTheOfferAndClearTheError) {
    script.check = offer_answer();
    script.total = 1000;
    script.chunks = {{500ms, 250}};
    script.download_error = "The download was incomplete.";
    run_update_cycle(links());
    script = Script{};
    script.check = up_to_date();
    clock.set_unix_seconds(1700003600);
    log.clear();
    run_update_cycle(links());
    EXPECT_EQ(statuses(), (Log{st("checking", "1.2.0", "Faster.", "0.25", nullptr, "0"),
                               st("uptodate", "1.2.0", "Faster.", "0.25", nullptr, "1700003600")}));
}

// Traces: in "401 ms", 500/1000 gives 0.5; the next chunk is only 10 ms after that report, so
// nothing; the third is 401 ms later, 1000/1000 gives 1.0. In "from the last report", 500 ms gives
// 0.1, 399 ms more gives nothing, 2 ms more is 401 ms since the report, 300/1000 gives 0.3.
TEST_F(UpdateCycle, ProgressIsReportedOnlyAfterMoreThan400Ms) {
    struct Case {
        const char* label;
        std::vector<Chunk> chunks;
        std::optional<std::uint64_t> total;
        Log progress;
    };
    const Case cases[] = {
        {"done within 400 ms: no report", {{100ms, 500}, {300ms, 500}}, 1000, {}},
        {"exactly 400 ms is not enough", {{400ms, 500}}, 1000, {}},
        {"401 ms",
         {{401ms, 500}, {10ms, 250}, {401ms, 250}},
         1000,
         {"progress 0.5", "progress 1.0"}},
        {"the interval counts from the last report",
         {{500ms, 100}, {399ms, 100}, {2ms, 100}},
         1000,
         {"progress 0.1", "progress 0.3"}},
        {"more than announced: above 1", {{401ms, 1500}}, 1000, {"progress 1.5"}},
        {"announced 0: the byte count",
         {{401ms, 300}, {401ms, 200}},
         0,
         {"progress 300.0", "progress 500.0"}},
        {"nothing announced: 0.0", {{401ms, 300}}, std::nullopt, {"progress 0.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        script = Script{};
        script.check = offer_answer();
        script.chunks = c.chunks;
        script.total = c.total;
        (void)store.apply([](UpdateStatus& s) { s = UpdateStatus{}; });
        log.clear();
        run_update_cycle(links());
        Log progress;
        for (const std::string& e : log) {
            if (e.starts_with("progress ")) {
                progress.push_back(e);
            }
        }
        EXPECT_EQ(progress, c.progress);
        // "ready" follows with 1.0 whatever was reported.
        EXPECT_NE(
            std::find(log.begin(), log.end(), st("ready", "1.2.0", "Faster.", "1.0", nullptr, "0")),
            log.end());
    }
}

// Three busy answers each cost a 15000 ms sleep before installing goes ahead on idle.
TEST_F(UpdateCycle, ReadyIsHeldWhileATransferIsUnfinished) {
    script.check = offer_answer();
    busy_answers = 3;
    window_shown = false; // the marker records the window as it is at "installing"
    run_update_cycle(links());
    const auto ready =
        std::find(log.begin(), log.end(), st("ready", "1.2.0", "Faster.", "1.0", nullptr, "0"));
    ASSERT_NE(ready, log.end());
    EXPECT_EQ(Log(ready + 1, log.end()),
              (Log{"busy", "sleep 15000", "busy", "sleep 15000", "busy", "sleep 15000", "idle",
                   st("installing", "1.2.0", "Faster.", "1.0", nullptr, "0"), "marker hide",
                   "sleep 600", "install installer bytes"}));
}

// A pass records its monotonic start. A plain request is then dropped unless at least 600 s have
// passed since that start, so 599.9 s is dropped and 600 s accepted; a reading earlier than the
// start is dropped too.
TEST_F(UpdateCycle, PlainRequestsAreThrottledFromThePassStart) {
    script.check = up_to_date();
    const MonoTime start = clock.monotonic_now();
    run_update_cycle(links());
    {
        std::lock_guard lock(LAST_UPDATE_CHECK->lock);
        EXPECT_EQ(LAST_UPDATE_CHECK->started, start);
    }
    // Reads and clears the flag, so each expectation sees only the request just made.
    const auto requested = [] {
        std::lock_guard lock(UPDATE_WAKE->lock);
        return std::exchange(UPDATE_WAKE->check_requested, false);
    };
    request_update_check(false, start + 599900ms);
    EXPECT_FALSE(requested()) << "599.9 s is too early";
    request_update_check(true, start + 1s);
    EXPECT_TRUE(requested()) << "a forced request is never throttled";
    request_update_check(false, start + 600s);
    EXPECT_TRUE(requested()) << "600.0 s is enough";
    request_update_check(false, start - 1s);
    EXPECT_FALSE(requested()) << "a clock reading before the start";
}

TEST_F(UpdateCycle, AForcedRequestDuringTheFirstDelayGivesASecondPassAtOnce) {
    script.check = up_to_date();
    waits.during_first_sleep = [] { request_update_check(true); };
    // Runs three passes: the first after a 20000 ms delay, the others each after a wait of up to
    // 10800000 ms.
    run_update_passes(links(), 3);
    Log shape;
    for (const std::string& e : log) {
        if (e.starts_with("sleep") || e.starts_with("wait") || e == "check") {
            shape.push_back(e);
        }
    }
    // The first delay is slept whole; the request then ends the first wait at once; the second
    // wait runs its full 3 hours, counted from the end of the pass before it.
    EXPECT_EQ(shape, (Log{"sleep 20000", "check", "wait 10800000 ends at once", "check",
                          "wait 10800000 runs out", "check"}));
    EXPECT_EQ(log.back(), st("uptodate", nullptr, nullptr, "0.0", nullptr, "1700000000"));
}

TEST_F(UpdateCycle, RequestsDuringAPassGiveExactlyOneFurtherPass) {
    script.check = up_to_date();
    int passes = 0;
    // Two forced requests and a plain one all set the same single flag, so only one wait ends
    // early.
    script.during_check = [&passes] {
        if (++passes == 1) {
            request_update_check(true);
            request_update_check(true);
            request_update_check(false);
        }
    };
    run_update_passes(links(), 3);
    Log waits_only;
    for (const std::string& e : log) {
        if (e.starts_with("wait")) {
            waits_only.push_back(e);
        }
    }
    EXPECT_EQ(waits_only, (Log{"wait 10800000 ends at once", "wait 10800000 runs out"}));
    // No request remains pending after the last pass.
    std::lock_guard lock(UPDATE_WAKE->lock);
    EXPECT_FALSE(UPDATE_WAKE->check_requested);
}

TEST_F(UpdateCycle, TheRealWaitEndsAtOnceOnAPendingRequestAndTakesIt) {
    // Leaves a forced request pending before the real wait starts.
    request_update_check(true);
    // Without the pending request this would wait an hour (and the test's time-out would end it).
    real_update_waits().wait_for_request(std::chrono::hours(1));
    std::lock_guard lock(UPDATE_WAKE->lock);
    EXPECT_FALSE(UPDATE_WAKE->check_requested);
    EXPECT_FALSE(UPDATE_WAKE->forced);
}

} // namespace
} // namespace kestrin
