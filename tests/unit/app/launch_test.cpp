// A launch's arguments, the hand-over of later launches, the paste of the clipboard's files
// and the gathering of "Copy to…"/"Move to…" paths into one pick.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/launch.hpp"
#include "app/window_control.hpp"
#include "app_fakes.hpp"
#include "json/writer.hpp"

namespace kestrin::testing {
namespace {

using Args = std::vector<std::string>;
using Intents = std::vector<std::pair<std::string, std::string>>;
using Ops = std::vector<std::string>;

std::string quoted(std::string_view text) {
    return json::write(json::Value::string(std::string(text)));
}

Intents queued_intents(Core& core) {
    std::lock_guard lock(core.intents_lock);
    Intents out;
    for (const Intent& i : core.intents) {
        out.emplace_back(i.name, json::write(i.payload));
    }
    return out;
}

std::vector<JobPtr> listed_jobs(Core& core) {
    std::lock_guard lock(core.jobs_lock);
    return core.jobs;
}

// The always-on-top spell of a paste kept short.
Timing quick_timing() {
    Timing t = CoreFixture::fast_timing();
    t.topmost_spell = std::chrono::milliseconds(1);
    return t;
}

ClipboardList clip(std::vector<std::string> paths, bool is_move) {
    return ClipboardList{std::move(paths), is_move};
}

// Each case runs twice on a fresh fixture: once as the program's own launch through
// handle_launch_args with true, and once handed over through on_second_instance. Both runs must
// give the same window ops, intents, probe and job. Folder arguments that are missing, empty or
// only quotes do nothing at all. An unknown switch or a plain path only brings the window up.
TEST(LaunchArgs, EverySwitchOnTheFirstAndOnALaterLaunch) {
    const std::string no_permission = quoted(NO_WRITE_PERMISSION_TOAST);
    const std::string empty_clipboard = quoted(EMPTY_CLIPBOARD_TOAST);
    const ClipboardList files = clip({"C:\\src\\a.txt", "C:\\src\\b"}, false);
    struct Case {
        const char* label;
        Args args;
        std::optional<ClipboardList> clipboard;
        bool writable;
        Ops window_ops;                      // same for the first and a later launch
        Intents intents;                     // likewise
        std::optional<std::string> probed;   // the folder asked about
        std::optional<std::string> job_dest; // a job was created into it
    };
    // The folder is cleaned before it is probed. Every trailing quote is cut, so "D:\\my
    // dir\"\"\"" becomes "D:\\my dir". A two-byte result with a colon second gets a backslash, so
    // "e:" becomes "e:\\" and "D:\"" becomes "D:\\". "ab" and ":D" stay as they are. Arguments
    // after the folder, like "extra", are ignored.
    const Case cases[] = {
        {"no arguments", {"prog"}, files, true, {"bring_up"}, {}, {}, {}},
        {"unknown switch", {"prog", "--TRAY"}, files, true, {"bring_up"}, {}, {}, {}},
        {"a path", {"prog", "D:\\file.txt"}, files, true, {"bring_up"}, {}, {}, {}},
        {"paste without folder", {"prog", "--paste"}, files, true, {}, {}, {}, {}},
        // An empty folder (`--paste ""`, or only quotes) names no folder either.
        {"paste with an empty folder", {"prog", "--paste", ""}, files, true, {}, {}, {}, {}},
        {"paste with only quotes", {"prog", "--paste", "\"\""}, files, true, {}, {}, {}, {}},
        {"paste",
         {"prog", "--paste", "D:\\dir"},
         files,
         true,
         {"bring_up", "topmost_on", "topmost_off"},
         {{"navigate", "\"transfers\""}},
         "D:\\dir",
         "D:\\dir"},
        {"paste to a drive quoted by Explorer",
         {"prog", "--paste", "D:\""},
         files,
         true,
         {"bring_up", "topmost_on", "topmost_off"},
         {{"navigate", "\"transfers\""}},
         "D:\\",
         "D:\\"},
        {"paste to a bare drive",
         {"prog", "--paste", "e:"},
         files,
         true,
         {"bring_up", "topmost_on", "topmost_off"},
         {{"navigate", "\"transfers\""}},
         "e:\\",
         "e:\\"},
        {"paste to a root with its backslash",
         {"prog", "--paste", "D:\\\""},
         files,
         true,
         {"bring_up", "topmost_on", "topmost_off"},
         {{"navigate", "\"transfers\""}},
         "D:\\",
         "D:\\"},
        {"every trailing quote goes",
         {"prog", "--paste", "D:\\my dir\"\"\"", "extra"},
         files,
         true,
         {"bring_up", "topmost_on", "topmost_off"},
         {{"navigate", "\"transfers\""}},
         "D:\\my dir",
         "D:\\my dir"},
        {"two bytes without a colon",
         {"prog", "--paste", "ab"},
         files,
         true,
         {"bring_up", "topmost_on", "topmost_off"},
         {{"navigate", "\"transfers\""}},
         "ab",
         "ab"},
        {"colon not second",
         {"prog", "--paste", ":D\""},
         files,
         true,
         {"bring_up", "topmost_on", "topmost_off"},
         {{"navigate", "\"transfers\""}},
         ":D",
         ":D"},
        {"paste into a folder that cannot be written",
         {"prog", "--paste", "C:\\Windows"},
         files,
         false,
         {"bring_up"},
         {{"navigate", "\"transfers\""}, {"toast", no_permission}},
         "C:\\Windows",
         {}},
        {"paste with no files on the clipboard",
         {"prog", "--paste", "D:\\dir"},
         std::nullopt,
         true,
         {"bring_up"},
         {{"navigate", "\"transfers\""}, {"toast", empty_clipboard}},
         "D:\\dir",
         {}},
        {"paste with an empty file list",
         {"prog", "--paste", "D:\\dir"},
         clip({}, true),
         true,
         {"bring_up"},
         {{"navigate", "\"transfers\""}, {"toast", empty_clipboard}},
         "D:\\dir",
         {}},
        {"copy to without paths", {"prog", "--copyto"}, files, true, {}, {}, {}, {}},
        {"move to without paths", {"prog", "--moveto"}, files, true, {}, {}, {}, {}},
    };
    // A new fixture for every run keeps jobs, intents and clipboard counts from one case out of
    // the next.
    for (const Case& c : cases) {
        for (const bool first : {true, false}) {
            const std::string label = std::string(c.label) + (first ? " (first)" : " (later)");
            CoreFixture f({}, {}, true, quick_timing());
            f.shell.set_clipboard(c.clipboard);
            f.shell.writable = c.writable;

            if (first) {
                handle_launch_args(f.core, c.args, true);
            } else {
                on_second_instance(f.core, c.args, "C:\\somewhere");
            }
            // The paste is done by a worker, so the checks wait for the helpers; otherwise the
            // probe, job and toasts could still be on their way.
            f.core.wait_for_helpers();

            EXPECT_EQ(f.host.window_ops(), c.window_ops) << label;
            EXPECT_EQ(queued_intents(f.core), c.intents) << label;
            // At most one folder is probed per launch, and it is the cleaned one. A case with no
            // folder expects an empty list.
            EXPECT_EQ(f.shell.probed(),
                      c.probed ? std::vector<std::string>{*c.probed} : std::vector<std::string>{})
                << label;
            const auto jobs = listed_jobs(f.core);
            // ASSERT rather than EXPECT, so jobs[0] is never read when no job was made.
            ASSERT_EQ(jobs.size(), c.job_dest ? 1u : 0u) << label;
            if (c.job_dest) {
                EXPECT_EQ(jobs[0]->dest, *c.job_dest) << label;
                // The job takes the clipboard's paths unchanged. Its origin is "menu", unlike the
                // "paste" origin of paste_from_explorer, and it copies because no case here cuts.
                EXPECT_EQ(jobs[0]->sources, c.clipboard->paths) << label;
                EXPECT_EQ(jobs[0]->origin, "menu") << label;
                EXPECT_EQ(jobs[0]->op, Op::copy) << label;
                EXPECT_TRUE(f.core.auto_hide.load()) << label;
            }
            EXPECT_EQ(f.shell.clipboard_empties(), 0) << label; // nothing here was cut
            // None of these launches leaves a gathering of "Copy to…"/"Move to…" paths running.
            EXPECT_FALSE(f.core.pending_sources.flusher_running) << label;
        }
    }
}

// Only the own first launch stays hidden for "--tray". A handed-over "--tray" brings the window up
// and records one update request of false, but queues no navigate.
TEST(LaunchArgs, TrayShowsNothingOnTheFirstLaunchButShowsWhenHandedOver) {
    CoreFixture f;
    handle_launch_args(f.core, {"prog", "--tray"}, true);
    EXPECT_TRUE(f.host.window_ops().empty());
    EXPECT_TRUE(f.host.update_requests().empty());
    on_second_instance(f.core, {"prog", "--tray"}, "");
    EXPECT_EQ(f.host.window_ops(), Ops{"bring_up"});
    EXPECT_EQ(f.host.update_requests(), std::vector<bool>{false});
    EXPECT_TRUE(queued_intents(f.core).empty()); // the window keeps the view it had
}

// Job destinations in the order the job list holds them, used to check the order launches were
// acted on.
std::vector<std::string> job_dests(Core& core) {
    std::vector<std::string> out;
    for (const JobPtr& job : listed_jobs(core)) {
        out.push_back(job->dest);
    }
    return out;
}

// Until open, the gate only holds hand-overs. Open handles the own launch first, then the held
// ones in arrival order. A hand-over arriving during open is queued behind them rather than run
// early or lost.
TEST(LaunchGate, HandOversBeforeSetUpFollowTheOwnLaunchInArrivalOrder) {
    CoreFixture f({}, {}, true, quick_timing());
    f.shell.set_clipboard(clip({"C:\\a"}, false));
    LaunchGate gate;
    gate.hand_over(f.core, {"prog", "--paste", "D:\\second"}, "");
    gate.hand_over(f.core, {"prog", "--paste", "D:\\third"}, "");
    EXPECT_TRUE(listed_jobs(f.core).empty()) << "a hand-over was acted on before set-up";
    EXPECT_TRUE(f.host.window_ops().empty());

    // One more arrives while the program's own launch is being handled (its job starts).
    bool once = false;
    // on_start runs as each job starts. std::exchange makes only the first start, the own launch's
    // job, hand over "D:\\fourth"; otherwise every later start would hand over one more.
    f.engine.on_start = [&](const JobPtr&, JobHost&) {
        if (!std::exchange(once, true)) {
            gate.hand_over(f.core, {"prog", "--paste", "D:\\fourth"}, "");
        }
    };
    gate.open(f.core, {"prog", "--paste", "D:\\own"});
    // "D:\\fourth" arrived while "D:\\own" was being handled, yet it lands after the two held
    // earlier.
    EXPECT_EQ(job_dests(f.core), (Args{"D:\\own", "D:\\second", "D:\\third", "D:\\fourth"}));

    // Once open, a hand-over is handled at once.
    gate.hand_over(f.core, {"prog", "--paste", "D:\\fifth"}, "");
    EXPECT_EQ(job_dests(f.core).back(), "D:\\fifth");
    // The fixture must outlive the paste workers, so they are waited for before it goes.
    f.core.wait_for_helpers();
}

// Only the arguments given to open count as the first launch. The held "--tray" is treated as a
// later one and shows the window, and so does a "--tray" after open.
TEST(LaunchGate, OnlyTheOwnLaunchIsTheFirstOne) {
    CoreFixture f;
    LaunchGate gate;
    gate.hand_over(f.core, {"prog", "--tray"}, "");
    gate.open(f.core, {"prog", "--tray"});
    // The program's own "--tray" shows nothing; the held one, a later launch's, shows the window.
    EXPECT_EQ(f.host.window_ops(), Ops{"bring_up"});
    gate.hand_over(f.core, {"prog", "--tray"}, "");
    EXPECT_EQ(f.host.window_ops(), (Ops{"bring_up", "bring_up"}));
}

// Run once for a cut and once for a copy. A cut becomes a move job and a copy a copy job; both are
// brought up over other windows on "transfers". The clipboard is emptied once for a cut and never
// for a copy, and only after the job has started.
TEST(Paste, ACutIsEmptiedFromTheClipboardOnlyAfterItsJobExists) {
    for (const bool cut : {true, false}) {
        Settings s;
        // The settings give the conflict rule and the verify flag, and the job must carry both
        // because the paste passes neither.
        s.conflict = Conflict::rename;
        s.verify = true;
        CoreFixture f(s, {}, true, quick_timing());
        f.shell.set_clipboard(clip({"C:\\a", "C:\\b"}, cut));
        // -1 stays if on_start never ran, so a job that never started cannot pass as "no empties
        // yet".
        int empties_when_started = -1;
        f.engine.on_start = [&](const JobPtr&, JobHost&) {
            empties_when_started = f.shell.clipboard_empties();
        };

        EXPECT_TRUE(paste_from_explorer(f.core, "D:\\target")) << cut;
        f.core.wait_for_helpers();

        const auto jobs = listed_jobs(f.core);
        ASSERT_EQ(jobs.size(), 1u) << cut;
        EXPECT_EQ(jobs[0]->op, cut ? Op::move : Op::copy) << cut;
        EXPECT_EQ(jobs[0]->origin, "paste") << cut;
        EXPECT_EQ(jobs[0]->sources, (Args{"C:\\a", "C:\\b"})) << cut;
        EXPECT_EQ(jobs[0]->dest, "D:\\target") << cut;
        // Neither choice was given: both come from the settings.
        EXPECT_EQ(jobs[0]->conflict, Conflict::rename) << cut;
        EXPECT_TRUE(jobs[0]->verify) << cut;
        // Zero when the job started shows the cut was not emptied from the clipboard before its
        // job existed.
        EXPECT_EQ(empties_when_started, 0) << cut;
        EXPECT_EQ(f.shell.clipboard_empties(), cut ? 1 : 0) << cut;
        // Brought up armed over the other windows, on "transfers".
        EXPECT_EQ(f.host.window_ops(), (Ops{"bring_up", "topmost_on", "topmost_off"})) << cut;
        EXPECT_TRUE(f.core.auto_hide.load()) << cut;
        EXPECT_TRUE(f.host.update_requests().empty()) << cut;
        EXPECT_EQ(queued_intents(f.core), (Intents{{"navigate", "\"transfers\""}})) << cut;
    }
}

// With nothing on the clipboard, both paste_from_explorer and paste_into with "menu" return false.
// No job, window op, intent or clipboard empty follows.
TEST(Paste, AnEmptyClipboardHandsTheKeystrokeBack) {
    CoreFixture f;
    f.core.auto_hide.store(false);
    EXPECT_FALSE(paste_from_explorer(f.core, "D:\\target"));
    EXPECT_FALSE(paste_into(f.core, "D:\\target", "menu"));
    EXPECT_TRUE(listed_jobs(f.core).empty());
    EXPECT_TRUE(f.host.window_ops().empty());
    EXPECT_TRUE(queued_intents(f.core).empty());
    EXPECT_EQ(f.shell.clipboard_empties(), 0);
    EXPECT_TRUE(f.shell.probed().empty()); // the paste worker has probed the folder itself
}

// The flusher with its real poll and quiet time on the test's clock, which moves only when the
// test moves it; the page is ready so that its events reach the fake host.
struct GatherFixture : CoreFixture {
    // page_ready lets emitted events reach the fake host. Poking the clock after each emit wakes a
    // waiter in run_clock_until, so it looks at `done` again without the clock moving.
    GatherFixture() : CoreFixture({}, {}, true, fast_timing()) {
        core.page_ready.store(true);
        host.after_emit = [this] { clock.poke(); };
    }
    std::size_t picks() const { return host.events_named("pick").size(); }
    // Read under pending_sources_lock, the lock the flusher's state is kept under.
    bool flusher_running() {
        std::lock_guard lock(core.pending_sources_lock);
        return core.pending_sources.flusher_running;
    }
    // Moves the clock on in steps, each once the flusher has gone back to sleep, until `done`
    // holds (looked at again whenever an event is sent); then waits for the flusher to end.
    void run_clock_until(const std::function<bool()>& done, const std::string& what,
                         std::chrono::milliseconds step = std::chrono::seconds(1)) {
        // Each step waits for the flusher to sleep, or for `done`, before moving the clock, so no
        // advance is spent while the flusher is awake. The 100000-step cap turns a flusher that
        // never finishes into a failure instead of a hang.
        for (int steps = 0;; ++steps) {
            ASSERT_TRUE(clock.wait_until_asleep_or(done))
                << "the flusher neither went to sleep nor " << what;
            if (done()) {
                break;
            }
            ASSERT_LT(steps, 100000) << "the flusher never " << what;
            clock.advance(step);
        }
        // Waiting for the helpers lets the flusher thread end before the checks read its state.
        core.wait_for_helpers();
    }
    void run_until_picks(std::size_t n, std::chrono::milliseconds step = std::chrono::seconds(1)) {
        run_clock_until([&] { return picks() >= n; }, "sent pick " + std::to_string(n), step);
    }
};

// Three paths 100 ms apart end up in one pick of files in arrival order. It follows a single "new"
// navigate, one bring_up and one update request of false.
TEST(Gather, ThreeLaunchesAFifthOfTheQuietTimeApartGiveOnePickPrecededByNavigate) {
    using std::chrono::milliseconds;
    GatherFixture f;
    handle_launch_args(f.core, {"prog", "--copyto", "C:\\a"}, false);
    // The first flusher must be asleep before the clock moves, or the 100 ms steps could pass
    // unseen.
    ASSERT_TRUE(f.clock.wait_until_asleep_or([] { return false; })) << "no flusher sleeps";
    f.clock.advance(milliseconds(100));
    handle_launch_args(f.core, {"prog", "--copyto", "D:\\b c"}, false);
    f.clock.advance(milliseconds(100));
    const auto last = f.clock.now();
    handle_launch_args(f.core, {"prog", "--copyto", "E:\\Zoë"}, false);
    // Steps of 10 ms bound when the pick is seen. The last path comes at `last`, and the flusher
    // polls every 120 ms, so the first poll at or after last+350 ms hands over. That gives a gap
    // of 350 to 470 ms.
    f.run_until_picks(1, milliseconds(10));

    // The flusher looks every 120 ms and hands over once 350 ms have passed without a path.
    const auto after_last = f.clock.now() - last;
    EXPECT_GE(after_last, milliseconds(350));
    EXPECT_LE(after_last, milliseconds(470));
    EXPECT_EQ(f.host.events(),
              (std::vector<EmittedEvent>{
                  {"navigate", "\"new\""},
                  {"pick", R"({"files":["C:\\a","D:\\b c","E:\\Zoë"],"op":"copy"})"}}));
    EXPECT_EQ(f.host.window_ops(), Ops{"bring_up"});
    EXPECT_EQ(f.host.update_requests(), std::vector<bool>{false});
    // After the pick the gathered files are cleared and the flusher has stopped.
    std::lock_guard lock(f.core.pending_sources_lock);
    EXPECT_TRUE(f.core.pending_sources.files.empty());
    EXPECT_FALSE(f.core.pending_sources.flusher_running);
}

// "--moveto" after "--copyto" drops C:\a and C:\b, so only D:\c is picked, as a move.
TEST(Gather, AnotherOperationReplacesThePathsGatheredSoFar) {
    GatherFixture f;
    handle_launch_args(f.core, {"prog", "--copyto", "C:\\a", "C:\\b"}, false);
    handle_launch_args(f.core, {"prog", "--moveto", "D:\\c"}, false);
    f.run_until_picks(1);
    EXPECT_EQ(f.host.events_named("pick"),
              (std::vector<EmittedEvent>{{"pick", R"({"files":["D:\\c"],"op":"move"})"}}));
}

// Exact repeats are kept once, even across launches. "C:\\DIR\\A" differs only in case and
// "C:\\dir\\a\\" by a trailing backslash, and both stay. The first call passes true and still
// gathers.
TEST(Gather, ExactDuplicatesOnceDifferentCaseBoth) {
    GatherFixture f;
    handle_launch_args(f.core, {"prog", "--copyto", "C:\\dir\\a", "C:\\DIR\\A", "C:\\dir\\a"},
                       true);
    handle_launch_args(f.core, {"prog", "--copyto", "C:\\dir\\a", "C:\\dir\\a\\"}, false);
    f.run_until_picks(1);
    EXPECT_EQ(
        f.host.events_named("pick"),
        (std::vector<EmittedEvent>{
            {"pick", R"({"files":["C:\\dir\\a","C:\\DIR\\A","C:\\dir\\a\\"],"op":"copy"})"}}));
}

// Each pick ends a gathering, and the next path starts a new one with its own navigate, three in
// all. The op can change between gatherings.
TEST(Gather, APathAfterAPickStartsTheNextGathering) {
    GatherFixture f;
    handle_launch_args(f.core, {"prog", "--moveto", "C:\\a"}, false);
    f.run_until_picks(1);
    {
        std::lock_guard lock(f.core.pending_sources_lock);
        // The move flag outlives the pick, so the next "--moveto" finds it already set.
        EXPECT_TRUE(f.core.pending_sources.is_move); // kept for the next gathering
    }
    handle_launch_args(f.core, {"prog", "--moveto", "C:\\b"}, false);
    f.run_until_picks(2);
    handle_launch_args(f.core, {"prog", "--copyto", "C:\\c"}, false);
    f.run_until_picks(3);
    EXPECT_EQ(f.host.events_named("pick"),
              (std::vector<EmittedEvent>{{"pick", R"({"files":["C:\\a"],"op":"move"})"},
                                         {"pick", R"({"files":["C:\\b"],"op":"move"})"},
                                         {"pick", R"({"files":["C:\\c"],"op":"copy"})"}}));
    EXPECT_EQ(f.host.events_named("navigate").size(), 3u);
}

TEST(Gather, ManyLaunchersLoseAndRepeatNoPath) {
    GatherFixture f;
    // A thread of the test that cannot be started (a loaded machine can refuse one) or joined
    // fails the test: every thread already running is stopped and joined on the way out, and
    // the flusher is still run to its end, so the fixture never goes while a thread uses it.
    std::string thread_error;
    try {
        std::vector<std::jthread> launchers;
        for (int t = 0; t < 4; ++t) {
            // Four threads each send 25 paths named t*100+i; for example, t=2, i=7 gives
            // "C:\\207". Since i stays below 100, all 100 names differ.
            launchers.emplace_back([&f, t] {
                for (int i = 0; i < 25; ++i) {
                    handle_launch_args(
                        f.core, {"prog", "--copyto", "C:\\" + std::to_string(t * 100 + i)}, false);
                }
            });
        }
        // Meanwhile the time runs on whenever a flusher sleeps, so gatherings end while paths
        // still arrive.
        std::jthread mover([&f](const std::stop_token& stop) {
            // The stop callback pokes the clock, so a mover asleep in wait_until_asleep_or wakes
            // when stop is requested rather than waiting forever.
            const std::stop_callback wake(stop, [&f] { f.clock.poke(); });
            while (!stop.stop_requested()) {
                // Stop is checked again after waking, so the clock does not move once the mover
                // has been told to stop.
                if (f.clock.wait_until_asleep_or([&] { return stop.stop_requested(); }) &&
                    !stop.stop_requested()) {
                    f.clock.advance(std::chrono::seconds(1));
                }
            }
        });
        // The launchers are joined before the mover stops, so time keeps running as long as paths
        // still arrive.
        for (auto& l : launchers) {
            l.join();
        }
        mover.request_stop();
        mover.join();
    } catch (const std::system_error& e) {
        thread_error = e.what();
    }
    // The flusher is run to its end before the thread error is asserted, so the fixture never goes
    // while the flusher still uses it.
    f.run_clock_until([&f] { return !f.flusher_running(); }, "ended");
    ASSERT_TRUE(thread_error.empty())
        << "a thread of the test could not be started or joined: " << thread_error;
    // However the launches and the flushers interleaved, the picks together hold every path
    // exactly once.
    std::multiset<std::string> paths;
    // Every pick's payload is parsed and its files collected into a multiset, where a repeated
    // path would show up as an extra count.
    for (const EmittedEvent& e : f.host.events_named("pick")) {
        const std::optional<json::Value> v = json::parse(e.payload);
        ASSERT_TRUE(v.has_value());
        for (const json::Value& path : *v->find("files")->as_array()) {
            paths.insert(*path.as_string());
        }
    }
    // The expected set is exactly the 100 names the launchers sent.
    std::multiset<std::string> expected;
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i) {
            expected.insert("C:\\" + std::to_string(t * 100 + i));
        }
    }
    EXPECT_EQ(paths, expected);
}

} // namespace
} // namespace kestrin::testing
