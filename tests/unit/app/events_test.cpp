// Events held back until the page's bootstrap, the start-up reply and its JSON form.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.hpp"
#include "app/events.hpp"
#include "app/jobs.hpp"
#include "app/settings_commands.hpp"
#include "app/ticker.hpp"
#include "app/update_events.hpp"
#include "app_fakes.hpp"
#include "util/utf.hpp"
#include "json/writer.hpp"

namespace kestrin::testing {
namespace {

constexpr std::string_view DEFAULT_SETTINGS_AFTER_BOOTSTRAP =
    R"({"takeover":true,"context_menu":true,"autostart":true,"conflict":"ask","verify":false,)"
    R"("queue_same_drive":true,"auto_close":true,"sound":true,"threads":0,"recent":[],)"
    R"("last_version":"1.1.1"})";
constexpr std::string_view IDLE_UPDATE =
    R"({"status":"idle","latest":null,"notes":null,"progress":0.0,"error":null,"checked":0})";

json::Value text(std::string s) {
    return json::Value::string(std::move(s));
}

// The reply's intents as one JSON array.
std::string intents_json(const BootstrapReply& reply) {
    json::Writer w;
    w.begin_array();
    for (const Intent& i : reply.intents) {
        write_json(w, i);
    }
    w.end_array();
    return w.text();
}

TEST(Bootstrap, FirstReplyOfAQuietStartIsExact) {
    CoreFixture f;
    const std::string reply = bootstrap_reply_json(bootstrap(f.core));
    EXPECT_EQ(reply, std::string(R"({"version":"1.1.1","updated_from":null,"settings":)") +
                         std::string(DEFAULT_SETTINGS_AFTER_BOOTSTRAP) +
                         R"(,"jobs":[],"after":"none","intents":[],"update":)" +
                         std::string(IDLE_UPDATE) + "}");
    EXPECT_TRUE(f.core.page_ready.load());
}

TEST(Bootstrap, UpdatedFromAndTheSettingsWrite) {
    struct Case {
        std::string stored;
        bool expect_null;
        bool expect_write;
    };
    const Case cases[] = {
        {"", true, true},       // first start: nothing recorded
        {"1.1.0", false, true}, // after an update
        {"1.1.1", true, false}, // same version: nothing to tell, nothing to write
    };
    for (const Case& c : cases) {
        Settings s;
        s.last_version = c.stored;
        CoreFixture f(s);
        const BootstrapReply r = bootstrap(f.core);
        EXPECT_EQ(!r.updated_from.has_value(), c.expect_null) << c.stored;
        if (r.updated_from) {
            EXPECT_EQ(*r.updated_from, c.stored);
        }
        const auto writes = f.stores.settings_writes();
        ASSERT_EQ(writes.empty(), !c.expect_write) << c.stored;
        if (c.expect_write) {
            EXPECT_EQ(writes.back().last_version, "1.1.1");
        }
        EXPECT_EQ(r.settings.last_version, "1.1.1");

        // A reload of the page: nothing to tell and nothing written again.
        const std::size_t before = f.stores.settings_writes().size();
        EXPECT_FALSE(bootstrap(f.core).updated_from.has_value());
        EXPECT_EQ(f.stores.settings_writes().size(), before);
    }
}

TEST(Intents, HeldBackInOrderThenEmittedAtOnce) {
    CoreFixture f;
    emit_intent(f.core, "navigate", text("new"));
    json::Value pick = json::Value::object();
    pick.add("op", text("move")); // built with op first: the payload is written sorted
    pick.add("files", json::Value::array({text("C:\\a"), text("C:\\b")}));
    emit_intent(f.core, "pick", pick);
    emit_intent(f.core, "toast", text("hello"));
    EXPECT_TRUE(f.host.events().empty());

    const BootstrapReply r = bootstrap(f.core);
    EXPECT_EQ(intents_json(r),
              R"([["navigate","new"],["pick",{"files":["C:\\a","C:\\b"],"op":"move"}],)"
              R"(["toast","hello"]])");
    EXPECT_TRUE(f.core.intents.empty());

    emit_intent(f.core, "confirm-quit", json::Value::null());
    EXPECT_EQ(f.host.events(), (std::vector<EmittedEvent>{{"confirm-quit", "null"}}));
    EXPECT_TRUE(bootstrap(f.core).intents.empty());
}

TEST(Intents, QueuedWithoutAHostAndDroppedOnlyOnceThePageIsReady) {
    CoreFixture f({}, {}, /*with_host=*/false);
    emit_intent(f.core, "toast", text("early"));
    const BootstrapReply r = bootstrap(f.core);
    ASSERT_EQ(r.intents.size(), 1u);
    EXPECT_EQ(r.intents[0].name, "toast");
    EXPECT_EQ(json::write(r.update), IDLE_UPDATE);
    // Ready, but nobody to carry it: dropped, not queued.
    emit_intent(f.core, "toast", text("late"));
    EXPECT_TRUE(f.core.intents.empty());
}

// The page that bootstrapped went away (the browser host's page was closed, the window's page
// is reloading): what would have gone to it waits for the next page's bootstrap, in order; the
// job list and the update state are sent fresh to every page and never wait.
TEST(Intents, HeldForTheNextPageWhileNoPageListens) {
    CoreFixture f;
    (void)bootstrap(f.core);
    f.host.page_listening = false;

    emit_intent(f.core, "navigate", text("new"));
    json::Value pick = json::Value::object();
    pick.add("files", json::Value::array({text("C:\\a")}));
    pick.add("op", text("copy"));
    emit_intent(f.core, "pick", pick);
    emit_intent(f.core, "confirm-quit", json::Value::null());
    f.core.jobs_dirty = true;
    StatusTicker(f.core, StatusTicker::Clock::now()).tick(StatusTicker::Clock::now());
    publish_update_status(&f.core, &f.host, UpdateStatus{});
    EXPECT_TRUE(f.host.events().empty());

    f.host.page_listening = true;
    const BootstrapReply r = bootstrap(f.core);
    EXPECT_EQ(intents_json(r), R"([["navigate","new"],["pick",{"files":["C:\\a"],"op":"copy"}],)"
                               R"(["confirm-quit",null]])");
    EXPECT_TRUE(f.core.intents.empty());

    // The new page listens: events go to it at once again.
    emit_intent(f.core, "toast", text("hello"));
    EXPECT_EQ(f.host.events(), (std::vector<EmittedEvent>{{"toast", "\"hello\""}}));
    EXPECT_TRUE(bootstrap(f.core).intents.empty());
}

// The tray's takeover switch turned while no page listens, then a paste that adds its
// destination to the recent folders: the reply's own record is the newer one, so the held
// "settings" events are left out and would not bring the older record back; the other held
// events keep their order.
TEST(Intents, HeldSettingsEventsGiveWayToTheRepliesRecord) {
    for (const bool page_was_ready : {false, true}) {
        SCOPED_TRACE(page_was_ready ? "no page listens" : "before the first page");
        CoreFixture f;
        if (page_was_ready) {
            (void)bootstrap(f.core);
            f.host.page_listening = false;
        }
        emit_intent(f.core, "navigate", text("transfers"));
        set_takeover(f.core, false);
        emit_intent(f.core, "toast", text("pasted"));
        create_job(f.core, {"C:\\a"}, "D:\\later", Op::copy, "paste", CONFLICT_NOT_GIVEN,
                   VERIFY_NOT_GIVEN);
        set_takeover(f.core, true);
        EXPECT_TRUE(f.host.events().empty());

        f.host.page_listening = true;
        const BootstrapReply r = bootstrap(f.core);
        EXPECT_EQ(intents_json(r), R"([["navigate","transfers"],["toast","pasted"]])");
        EXPECT_TRUE(r.settings.takeover);
        EXPECT_EQ(r.settings.recent, std::vector<std::string>{"D:\\later"});
        EXPECT_TRUE(f.core.intents.empty());
    }
}

// The last transfer ended while no page listened ("When done" went back to "none", and that
// event was held), then another transfer was started and a shutdown armed: the reply's
// "shutdown" is the armed action, and the held "none" must not be handed over after it, or the
// page shows nothing armed while the PC shuts down when the transfer ends.
TEST(Intents, HeldAfterEventsGiveWayToTheRepliesAction) {
    for (const bool page_was_ready : {false, true}) {
        SCOPED_TRACE(page_was_ready ? "no page listens" : "before the first page");
        CoreFixture f;
        if (page_was_ready) {
            (void)bootstrap(f.core);
            f.host.page_listening = false;
        }
        const JobPtr first = f.add_job(JobStatus::running);
        set_after(f.core, "sleep");
        set_status(*first, JobStatus::done);
        f.core.job_finished(first);
        emit_intent(f.core, "navigate", text("transfers"));
        f.add_job(JobStatus::running);
        set_after(f.core, "shutdown");
        EXPECT_TRUE(f.host.events().empty());

        f.host.page_listening = true;
        const BootstrapReply r = bootstrap(f.core);
        EXPECT_EQ(r.after, "shutdown");
        EXPECT_EQ(intents_json(r), R"([["navigate","transfers"]])");
        EXPECT_TRUE(f.core.intents.empty());
        EXPECT_EQ(f.shell.actions(), std::vector<std::string>{"sleep"}); // the first one ran
    }
}

// Pages come and go while emitters run and pages bootstrap: every event is either given to a
// listening page or handed over by a bootstrap (or still waits for one), never both, never
// neither.
TEST(Intents, NoneLostOrDuplicatedWhilePagesComeAndGo) {
    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 300;
    for (int round = 0; round < 10; ++round) {
        CoreFixture f;
        (void)bootstrap(f.core);
        std::atomic<int> finished{0};
        std::vector<std::thread> emitters;
        for (int t = 0; t < THREADS; ++t) {
            emitters.emplace_back([&f, &finished, t] {
                for (int i = 0; i < PER_THREAD; ++i) {
                    emit_intent(f.core, "toast", text(std::to_string(t) + ":" + std::to_string(i)));
                }
                finished.fetch_add(1);
            });
        }
        std::vector<std::string> seen;
        const auto take = [&seen](const BootstrapReply& reply) {
            for (const Intent& i : reply.intents) {
                seen.push_back(*i.payload.as_string());
            }
        };
        bool listening = true;
        while (finished.load() < THREADS) {
            listening = !listening;
            f.host.page_listening = listening;
            take(bootstrap(f.core));
            std::this_thread::yield();
        }
        for (auto& e : emitters) {
            e.join();
        }
        take(bootstrap(f.core));
        for (const EmittedEvent& e : f.host.events()) {
            seen.push_back(*json::parse(e.payload)->as_string());
        }
        EXPECT_TRUE(f.core.intents.empty());
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(THREADS * PER_THREAD)) << round;
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size()) << round;
    }
}

// Emitters race a bootstrap: every event must arrive exactly once, either in the reply or as a
// live event, and each emitter's events keep their order (those in the reply come first).
TEST(Intents, NoneLostOrDuplicatedWhenBootstrapRacesEmitters) {
    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 300;
    for (int round = 0; round < 20; ++round) {
        CoreFixture f;
        std::atomic<int> started{0};
        std::vector<std::thread> emitters;
        for (int t = 0; t < THREADS; ++t) {
            emitters.emplace_back([&f, &started, t] {
                started.fetch_add(1);
                for (int i = 0; i < PER_THREAD; ++i) {
                    emit_intent(f.core, "toast", text(std::to_string(t) + ":" + std::to_string(i)));
                }
            });
        }
        while (started.load() < THREADS) {
            std::this_thread::yield();
        }
        const BootstrapReply reply = bootstrap(f.core);
        for (auto& e : emitters) {
            e.join();
        }

        std::vector<std::string> seen;
        for (const Intent& i : reply.intents) {
            seen.push_back(*i.payload.as_string());
        }
        for (const EmittedEvent& e : f.host.events()) {
            ASSERT_EQ(e.name, "toast");
            seen.push_back(*json::parse(e.payload)->as_string());
        }
        EXPECT_TRUE(f.core.intents.empty());
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(THREADS * PER_THREAD)) << round;
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
        std::vector<int> next(THREADS, 0);
        for (const std::string& s : seen) {
            const int t = std::stoi(s.substr(0, s.find(':')));
            const int i = std::stoi(s.substr(s.find(':') + 1));
            EXPECT_EQ(i, next[t]) << "emitter " << t << " out of order";
            next[t] = i + 1;
        }
    }
}

// The page reads the same text whether an intent comes in the start-up reply or as an event:
// every event, like every reply, carries unpaired surrogates of names as U+FFFD.
TEST(Events, NamesWithUnpairedSurrogatesReachThePageAsReplacementCharacters) {
    const std::string lone = "name\xED\xB0\x80"; // U+DC00 alone, as WTF-8
    const std::string shown = "name\xEF\xBF\xBD";
    const struct {
        const char* event;
        std::function<void(CoreFixture&)> send;
    } cases[] = {
        {"pick", [&](CoreFixture& f) { emit_intent(f.core, "pick", text(lone)); }},
        {"jobs",
         [&](CoreFixture& f) {
             f.add_job(JobStatus::done, lone);
             f.core.jobs_dirty = true;
             const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
             StatusTicker(f.core, t0).tick(t0 + std::chrono::milliseconds(250));
         }},
        {"update",
         [&](CoreFixture& f) {
             UpdateStatus status;
             status.status = "error";
             status.error = "Can't write " + lone;
             publish_update_status(&f.core, &f.host, status);
         }},
    };
    for (const auto& c : cases) {
        CoreFixture f;
        f.core.page_ready.store(true);
        c.send(f);
        const std::vector<EmittedEvent> sent = f.host.events_named(c.event);
        ASSERT_EQ(sent.size(), 1u) << c.event;
        EXPECT_TRUE(is_valid_utf8(sent[0].payload)) << c.event << ": " << sent[0].payload;
        EXPECT_NE(sent[0].payload.find(shown), std::string::npos) << c.event;
    }
}

TEST(TransfersActive, OnlyUnfinishedJobsCount) {
    struct Case {
        std::vector<JobStatus> statuses;
        bool active;
        bool last_still_finishing = false; // its run has not taken its last steps yet
    };
    const Case cases[] = {
        {{}, false},
        {{JobStatus::done, JobStatus::cancelled, JobStatus::failed}, false},
        {{JobStatus::done, JobStatus::queued}, true},
        {{JobStatus::scanning}, true},
        {{JobStatus::waiting}, true},
        {{JobStatus::failed, JobStatus::running}, true},
        // Its history entry is still being written: an update must not end the program yet.
        {{JobStatus::cancelled, JobStatus::done}, true, true},
    };
    for (const Case& c : cases) {
        CoreFixture f;
        JobPtr last;
        for (JobStatus s : c.statuses) {
            last = f.add_job(s);
        }
        if (c.last_still_finishing) {
            last->run_active.store(true);
        }
        EXPECT_EQ(transfers_active(f.core), c.active);
    }
}

TEST(Bootstrap, ReplyListsJobsNewestFirstAndTheArmedAction) {
    CoreFixture f;
    f.add_job(JobStatus::done);
    f.add_job(JobStatus::running);
    f.core.after = "shutdown";
    const BootstrapReply r = bootstrap(f.core);
    ASSERT_EQ(r.jobs.size(), 2u);
    EXPECT_EQ(r.jobs[0].id, 2u);
    EXPECT_EQ(r.jobs[1].id, 1u);
    EXPECT_EQ(r.after, "shutdown");
    const std::string text = bootstrap_reply_json(r);
    EXPECT_NE(text.find(R"("after":"shutdown","intents":[],"update":)"), std::string::npos);
    EXPECT_EQ(text.find(' '), std::string::npos);
}

} // namespace
} // namespace kestrin::testing
