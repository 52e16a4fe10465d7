// Bringing the window up (auto-hide arming, the always-on-top spell, the update request and
// "navigate"), the tray's handlers, the close request and the tray's Quit.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/window_control.hpp"
#include "app_fakes.hpp"
#include "json/writer.hpp"

namespace kestrin::testing {
namespace {

using Ops = std::vector<std::string>;

// Fast timing with a 10 ms always-on-top spell, so tests that wait for a hand-over's topmost_off
// wait only briefly.
Timing short_spell() {
    Timing t = CoreFixture::fast_timing();
    t.topmost_spell = std::chrono::milliseconds(10);
    return t;
}

// Copies the held-back intents under intents_lock as name and written JSON payload, so tests
// compare plain strings such as {"navigate", "\"new\""}.
std::vector<std::pair<std::string, std::string>> queued_intents(Core& core) {
    std::lock_guard lock(core.intents_lock);
    std::vector<std::pair<std::string, std::string>> out;
    for (const Intent& i : core.intents) {
        out.emplace_back(i.name, json::write(i.payload));
    }
    return out;
}

// Runs every window state with and without arming, and with auto-hide set beforehand or not: 5 × 2
// × 2 = 20 runs, each on a fresh fixture.
TEST(ShowMainWindow, ArmingFollowsWhetherTheWindowWasShowing) {
    struct WindowState {
        const char* label;
        // nullopt makes the fake host's query fail.
        std::optional<bool> visible;
        std::optional<bool> minimized;
        // Whether main_window_shown counts this state as showing: visible and not minimised, with
        // a failed minimised query counted as not minimised.
        bool shown;
    };
    const WindowState states[] = {
        {"hidden", false, false, false},
        {"visibility query fails", std::nullopt, false, false},
        {"minimised", true, true, false},
        {"shown", true, false, true},
        {"shown, minimised query fails", true, std::nullopt, true},
    };
    for (const WindowState& w : states) {
        for (const bool arm : {false, true}) {
            for (const bool armed_before : {false, true}) {
                const std::string label = std::string(w.label) + (arm ? ", armed" : ", not armed") +
                                          (armed_before ? ", auto-hide was set" : "");
                CoreFixture f({}, {}, true, short_spell());
                f.host.set_window_state(w.visible, w.minimized);
                f.core.auto_hide.store(armed_before);

                // No view is passed, so no navigate intent may appear.
                show_main_window(f.core, std::nullopt, arm);
                // The spell ends on a helper thread; waiting here lets window_ops hold topmost_off
                // before it is compared.
                f.core.wait_for_helpers();

                // A hand-over happens only when the call arms and the window was not already
                // showing; "minimised, armed" is one, "shown, armed" is not.
                const bool hand_over = arm && !w.shown;
                // A hand-over sets auto-hide, an armed call on a shown window keeps what was
                // there, and an unarmed call clears it; "shown, armed, auto-hide was set" stays
                // true.
                const bool expected_auto_hide = arm ? (hand_over || armed_before) : false;
                EXPECT_EQ(f.core.auto_hide.load(), expected_auto_hide) << label;
                const Ops expected_ops =
                    hand_over ? Ops{"bring_up", "topmost_on", "topmost_off"} : Ops{"bring_up"};
                EXPECT_EQ(f.host.window_ops(), expected_ops) << label;
                // Only an unarmed bring-up asks the host for an update check, passing false.
                EXPECT_EQ(f.host.update_requests(),
                          arm ? std::vector<bool>{} : std::vector<bool>{false})
                    << label;
                EXPECT_TRUE(queued_intents(f.core).empty()) << label; // no view, no navigate
            }
        }
    }
}

// The first armed call finds the window hidden and hands over; the second finds it shown and only
// brings it up again.
TEST(ShowMainWindow, ASecondPasteWhileShownLeavesTheSpellAndAutoHideAlone) {
    CoreFixture f({}, {}, true, short_spell());
    show_main_window(f.core, VIEW_TRANSFERS, true); // hidden: brought up for the hand-over
    // Waiting for the spell to end makes sure the second call runs after the first hand-over is
    // complete.
    ASSERT_TRUE(f.host.wait_for_window_op("topmost_off"));
    EXPECT_TRUE(f.core.auto_hide.load());
    show_main_window(f.core, VIEW_TRANSFERS, true); // now shown
    f.core.wait_for_helpers();
    EXPECT_EQ(f.host.window_ops(), (Ops{"bring_up", "topmost_on", "topmost_off", "bring_up"}));
    EXPECT_TRUE(f.core.auto_hide.load());
    // The user's own click then disarms it and asks for a plain update check.
    on_tray_icon(f.core, TrayIconEvent::left_up);
    EXPECT_FALSE(f.core.auto_hide.load());
    EXPECT_EQ(f.host.update_requests(), std::vector<bool>{false});
}

// Before the page is ready each view becomes a held-back navigate intent, in call order, whether
// the call arms or not.
TEST(ShowMainWindow, AViewIsNavigatedToAfterTheWindowComesUp) {
    CoreFixture f;
    show_main_window(f.core, VIEW_NEW, false);
    show_main_window(f.core, VIEW_TRANSFERS, true);
    f.core.wait_for_helpers();
    using Intents = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(queued_intents(f.core),
              (Intents{{"navigate", "\"new\""}, {"navigate", "\"transfers\""}}));

    // Once the page is ready the intent goes out at once.
    f.core.page_ready.store(true);
    // Only this call's navigate appears among the events; the two held before page_ready are not
    // sent by it.
    show_main_window(f.core, VIEW_TRANSFERS, false);
    EXPECT_EQ(f.host.events(), (std::vector<EmittedEvent>{{"navigate", "\"transfers\""}}));
}

// With no host, or a host reporting no window, both calls do nothing, not even clearing auto-hide
// or asking for an update.
TEST(ShowMainWindow, NothingWithoutHostOrWindow) {
    for (const bool with_host : {false, true}) {
        CoreFixture f({}, {}, with_host);
        // Set on the fixture's host even when it is not linked, so the with_host=false run differs
        // only in the missing host.
        f.host.window_exists = false;
        f.core.auto_hide.store(true);
        show_main_window(f.core, VIEW_TRANSFERS, false);
        show_main_window(f.core, VIEW_NEW, true);
        f.core.wait_for_helpers();
        EXPECT_TRUE(f.core.auto_hide.load()) << with_host;
        EXPECT_TRUE(f.host.window_ops().empty()) << with_host;
        EXPECT_TRUE(f.host.update_requests().empty()) << with_host;
        EXPECT_TRUE(queued_intents(f.core).empty()) << with_host;
        EXPECT_FALSE(main_window_shown(f.core)) << with_host;
    }
}

// Every combination of query results against what main_window_shown reports; only a visible window
// that is not known to be minimised counts.
TEST(MainWindowShown, VisibleAndNotMinimised) {
    struct Case {
        std::optional<bool> visible;
        std::optional<bool> minimized;
        bool shown;
    };
    const Case cases[] = {
        {true, false, true},
        {true, std::nullopt, true},
        {true, true, false},
        {false, false, false},
        {false, true, false},
        {std::nullopt, false, false},
        {std::nullopt, std::nullopt, false},
    };
    // One fixture serves all cases; each case resets the fake window state before asking.
    CoreFixture f;
    for (const Case& c : cases) {
        f.host.set_window_state(c.visible, c.minimized);
        // value_or(2) prints 2 for a failed query in the failure message.
        EXPECT_EQ(main_window_shown(f.core), c.shown)
            << c.visible.value_or(2) << " " << c.minimized.value_or(2);
    }
    // Asking changes nothing.
    EXPECT_TRUE(f.host.window_ops().empty());
    EXPECT_TRUE(f.host.update_requests().empty());
}

// Any job not yet in a final state keeps the program running; quitting then brings up the
// transfers view and asks the page to confirm.
TEST(RequestQuit, EndsAtOnceUnlessATransferIsUnfinished) {
    struct Case {
        const char* label;
        std::vector<JobStatus> jobs;
        bool exits;
    };
    const Case cases[] = {
        {"no jobs", {}, true},
        {"only ended jobs", {JobStatus::done, JobStatus::cancelled, JobStatus::failed}, true},
        {"queued behind another", {JobStatus::running, JobStatus::queued}, false},
        {"one scanning after ended ones", {JobStatus::done, JobStatus::scanning}, false},
        {"waiting for an answer", {JobStatus::waiting}, false},
    };
    for (const Case& c : cases) {
        CoreFixture f;
        std::vector<JobPtr> jobs;
        for (JobStatus s : c.jobs) {
            jobs.push_back(f.add_job(s));
        }
        request_quit(f.core);
        // Later launches are refused from the moment the program begins to quit.
        EXPECT_EQ(f.core.quitting.load(), c.exits) << c.label;
        // Only a quit that goes ahead sets quitting; one waiting for confirmation leaves it false.
        if (c.exits) {
            // The exit comes from a helper thread, hence the wait.
            ASSERT_TRUE(f.host.wait_for_exit()) << c.label << ": the program never exited";
            EXPECT_EQ(f.host.exit_codes(), std::vector<int>{0}) << c.label;
            EXPECT_TRUE(f.host.window_ops().empty()) << c.label;
            EXPECT_TRUE(queued_intents(f.core).empty()) << c.label;
        } else {
            EXPECT_TRUE(f.host.exit_codes().empty()) << c.label;
            // The window comes up unarmed, which is why one plain update request follows below.
            EXPECT_EQ(f.host.window_ops(), Ops{"bring_up"}) << c.label;
            using Intents = std::vector<std::pair<std::string, std::string>>;
            // The navigate comes before confirm-quit, so the page shows the transfers view when it
            // is asked; confirm-quit carries a null payload.
            EXPECT_EQ(queued_intents(f.core),
                      (Intents{{"navigate", "\"transfers\""}, {"confirm-quit", "null"}}))
                << c.label;
            EXPECT_EQ(f.host.update_requests(), std::vector<bool>{false}) << c.label;
        }
        // Whether it exits or asks, request_quit never changes a job's status or sets its cancel
        // flag.
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_EQ(job_status(*jobs[i]), c.jobs[i]) << c.label; // no job is touched
            EXPECT_FALSE(jobs[i]->cancel.load()) << c.label;
        }
    }
}

// A job whose status has just become final is still taking the last steps of its run (its
// history entry, the finished sound) on its own thread: nothing is left to confirm, but the
// program ends only once that run is over.
TEST(RequestQuit, TheExitWaitsForARunStillFinishing) {
    // The run-wait limit is set far above the test's length, so only the run ending can let the
    // exit through.
    Timing timing = CoreFixture::fast_timing();
    timing.quit_run_wait = std::chrono::minutes(10); // the test lets the run end itself
    CoreFixture f({}, {}, true, timing);
    JobPtr job = f.add_job(JobStatus::done);
    // A done job whose run is still active: it needs no confirmation but holds the exit back.
    job->run_active.store(true);
    request_quit(f.core);
    EXPECT_TRUE(f.core.quitting.load());
    EXPECT_TRUE(queued_intents(f.core).empty()) << "nothing to confirm";
    // 200 ms pass without an exit while run_active is still true.
    EXPECT_FALSE(f.host.wait_for_exit(std::chrono::milliseconds(200)))
        << "exited while the job's run was finishing";
    job->run_active.store(false);
    // Clearing run_active alone is not enough; the wake from notify_job lets the quit's wait check
    // again.
    notify_job(*job); // as the run's last step does
    ASSERT_TRUE(f.host.wait_for_exit()) << "the program never exited once the run was over";
    EXPECT_EQ(f.host.exit_codes(), std::vector<int>{0});
}

// A running job with its paused flag set still blocks the exit, and request_quit leaves it paused.
TEST(RequestQuit, APausedJobCountsAsUnfinished) {
    CoreFixture f;
    JobPtr job = f.add_job(JobStatus::running);
    job->paused.store(true);
    request_quit(f.core);
    EXPECT_TRUE(f.host.exit_codes().empty());
    EXPECT_TRUE(job->paused.load());
}

// Each case starts from a fresh fixture; unknown or differently cased ids do nothing at all.
TEST(TrayMenu, EachItemById) {
    struct Case {
        const char* id;
        Ops window_ops;
        std::vector<std::pair<std::string, std::string>> intents;
        std::vector<int> exits;
    };
    const Case cases[] = {
        {"open", {"bring_up"}, {}, {}},
        {"new", {"bring_up"}, {{"navigate", "\"new\""}}, {}},
        {"quit", {}, {}, {0}},
        {"Open", {}, {}, {}}, // ids compare exactly
        {"", {}, {}, {}},
        {"separator", {}, {}, {}},
    };
    for (const Case& c : cases) {
        CoreFixture f;
        on_tray_menu(f.core, c.id);
        EXPECT_EQ(f.host.window_ops(), c.window_ops) << c.id;
        EXPECT_EQ(queued_intents(f.core), c.intents) << c.id;
        if (!c.exits.empty()) {
            EXPECT_TRUE(f.host.wait_for_exit()) << c.id; // the exit comes from a helper thread
        }
        EXPECT_EQ(f.host.exit_codes(), c.exits) << c.id;
        EXPECT_TRUE(f.stores.settings_writes().empty()) << c.id;
        // Items that bring the window up also ask for a plain update check; the others ask for
        // none.
        EXPECT_EQ(f.host.update_requests(),
                  c.window_ops.empty() ? std::vector<bool>{} : std::vector<bool>{false})
            << c.id;
    }
}

// The new takeover value is read from the check item the menu has already toggled, not flipped
// from the stored setting.
TEST(TrayMenu, TakeoverFollowsTheToggledCheckItem) {
    struct Case {
        const char* label;
        bool readable;
        bool checked; // as the menu left it after toggling it for the click
        bool expected;
    };
    const Case cases[] = {
        {"unchecked by the click", true, false, false},
        {"checked by the click", true, true, true},
        {"state unreadable", false, false, true},
    };
    for (const Case& c : cases) {
        Settings s;
        // Stored setting and switch start opposite to the expected result, so each change below is
        // visible.
        s.takeover = !c.expected;
        CoreFixture f(s);
        f.check_item.set_checked(c.checked);
        // An unreadable item makes the handler turn takeover on, whatever the checked state says.
        f.check_item.readable = c.readable;
        f.takeover_enabled.store(!c.expected);

        on_tray_menu(f.core, TRAY_TAKEOVER);

        EXPECT_EQ(f.core.settings.takeover, c.expected) << c.label;
        EXPECT_EQ(f.takeover_enabled.load(), c.expected) << c.label;
        // Exactly one settings write per click.
        ASSERT_EQ(f.stores.settings_writes().size(), 1u) << c.label;
        EXPECT_EQ(f.stores.settings_writes()[0].takeover, c.expected) << c.label;
        const auto intents = queued_intents(f.core);
        ASSERT_EQ(intents.size(), 1u) << c.label;
        // The page is not ready, so the settings change waits as an intent rather than an event.
        EXPECT_EQ(intents[0].first, "settings") << c.label;
        EXPECT_NE(intents[0].second.find(c.expected ? R"("takeover":true)" : R"("takeover":false)"),
                  std::string::npos)
            << c.label;
        EXPECT_TRUE(f.host.window_ops().empty()) << c.label;
    }
}

// Without an item to read, the click turns takeover on, both for an empty slot and for no slot at
// all.
TEST(TrayMenu, TakeoverWithoutACheckItemTurnsItOn) {
    CoreFixture f;
    CoreLinks links = f.make_links(CoreFixture::fast_timing());
    TrayItemSlot empty_slot;
    links.takeover_menu_item = &empty_slot;
    Settings s;
    s.takeover = false;
    Core core(links, s, {});
    on_tray_menu(core, TRAY_TAKEOVER);
    EXPECT_TRUE(core.settings.takeover);

    // Links are copied into each Core, so this change affects only the second one.
    links.takeover_menu_item = nullptr;
    Core unlinked(links, s, {});
    on_tray_menu(unlinked, TRAY_TAKEOVER);
    EXPECT_TRUE(unlinked.settings.takeover);
}

// Every other mouse event is ignored, leaving the window and auto-hide untouched.
TEST(TrayIcon, OnlyTheReleaseOfALeftClickShowsTheWindow) {
    const TrayIconEvent ignored[] = {
        TrayIconEvent::left_down, TrayIconEvent::left_double, TrayIconEvent::right_down,
        TrayIconEvent::right_up,  TrayIconEvent::middle_down, TrayIconEvent::middle_up,
        TrayIconEvent::move,
    };
    CoreFixture f;
    // A minimised window does not count as shown, yet a release brings it up without an
    // always-on-top spell, since the click does not arm.
    f.host.set_window_state(true, true); // minimised
    f.core.auto_hide.store(true);
    for (TrayIconEvent e : ignored) {
        on_tray_icon(f.core, e);
    }
    EXPECT_TRUE(f.host.window_ops().empty());
    EXPECT_TRUE(f.core.auto_hide.load());

    on_tray_icon(f.core, TrayIconEvent::left_up);
    EXPECT_EQ(f.host.window_ops(), Ops{"bring_up"});
    // The user's own click disarms auto-hide.
    EXPECT_FALSE(f.core.auto_hide.load());
    EXPECT_EQ(f.host.update_requests(), std::vector<bool>{false});
    EXPECT_TRUE(queued_intents(f.core).empty()); // the window keeps the view it had
}

// Closing hides the window instead of ending the program.
TEST(WindowClose, HidesTheWindow) {
    CoreFixture f;
    handle_window_close(f.core);
    EXPECT_EQ(f.host.hides(), 1);
    EXPECT_TRUE(f.host.exit_codes().empty());

    // Without a linked host the close does nothing; the fixture's host sees no hide.
    CoreFixture no_host({}, {}, false);
    handle_window_close(no_host.core);
    EXPECT_EQ(no_host.host.hides(), 0);
}

} // namespace
} // namespace kestrin::testing
