// The settings command and the tray's takeover toggle.
#include <gtest/gtest.h>

#include <thread>

#include "app/events.hpp"
#include "app/jobs.hpp"
#include "app/settings_commands.hpp"
#include "app_fakes.hpp"

namespace kestrin::testing {
namespace {

TEST(SaveSettings, RegistryOnlyWhenVerbsOrAutostartChange) {
    struct Case {
        const char* what;
        bool context_menu, autostart, takeover;
        std::vector<FakeShell::Integration> applied;
    };
    const Case cases[] = {
        {"same record", true, true, true, {}},
        {"verbs off", false, true, true, {{false, true}}},
        {"autostart off", true, false, true, {{true, false}}},
        {"takeover only", true, true, false, {}},
    };
    for (const Case& c : cases) {
        CoreFixture f;
        Settings next = f.core.settings;
        next.context_menu = c.context_menu;
        next.autostart = c.autostart;
        next.takeover = c.takeover;
        const Settings stored = save_settings(f.core, next).settings;
        EXPECT_EQ(stored, next) << c.what;
        EXPECT_EQ(f.core.settings, next) << c.what;
        EXPECT_EQ(f.stores.settings_writes(), std::vector<Settings>{next}) << c.what;
        EXPECT_EQ(f.shell.integrations(), c.applied) << c.what;
        EXPECT_EQ(f.takeover_enabled.load(), c.takeover) << c.what;
        EXPECT_EQ(f.check_item.states(), std::vector<bool>{c.takeover}) << c.what;
        EXPECT_TRUE(f.host.events().empty()) << c.what; // no "settings" event
    }
}

TEST(SaveSettings, ThePagesRecordReplacesEveryField) {
    Settings s;
    s.recent = {"D:\\a", "D:\\b"};
    s.last_version = "1.1.1";
    s.threads = 8;
    CoreFixture f(s);
    Settings next; // the defaults: an empty recent list and no last version
    next.takeover = false;
    save_settings(f.core, next);
    EXPECT_TRUE(f.core.settings.recent.empty());
    EXPECT_EQ(f.core.settings.last_version, "");
    EXPECT_EQ(f.core.settings.threads, 0u);
}

TEST(SetTakeover, WritesMirrorsAndTellsThePageSorted) {
    CoreFixture f;
    bootstrap(f.core);
    f.host.clear_events();
    set_takeover(f.core, false);
    EXPECT_FALSE(f.core.settings.takeover);
    EXPECT_FALSE(f.takeover_enabled.load());
    EXPECT_EQ(f.check_item.states(), std::vector<bool>{false});
    ASSERT_FALSE(f.stores.settings_writes().empty());
    EXPECT_FALSE(f.stores.settings_writes().back().takeover);
    EXPECT_TRUE(f.shell.integrations().empty());
    EXPECT_EQ(f.host.events(),
              (std::vector<EmittedEvent>{
                  {"settings",
                   R"({"auto_close":true,"autostart":true,"conflict":"ask","context_menu":true,)"
                   R"("last_version":"1.1.1","queue_same_drive":true,"recent":[],"sound":true,)"
                   R"("takeover":false,"threads":0,"verify":false})"}}));
}

// Before the page is ready the change reaches it in the reply's own record, which supersedes
// the held event.
TEST(SetTakeover, BeforeThePageIsReadyTheChangeComesWithTheBootstrapRecord) {
    CoreFixture f;
    set_takeover(f.core, false);
    EXPECT_TRUE(f.host.events().empty());
    const BootstrapReply r = bootstrap(f.core);
    EXPECT_FALSE(r.settings.takeover);
    EXPECT_TRUE(r.intents.empty());
}

TEST(SetTakeover, WithoutATrayItemStillWorks) {
    CoreFixture f;
    TrayItemSlot empty;
    CoreLinks links = f.core.links();
    links.takeover_menu_item = &empty;
    Core core(links, {}, {});
    set_takeover(core, true);
    EXPECT_TRUE(f.takeover_enabled.load());
    EXPECT_TRUE(f.check_item.states().empty());
}

// Every writer of "settings.json" runs at once: no two writes may overlap (they share one
// temporary file), and the file ends up holding the record that is in force.
TEST(SettingsFile, WritersNeverOverlapAndTheLastWriteIsTheStoredRecord) {
    CoreFixture f;
    // Each write runs under the settings lock; by then the keyboard hook's switch must follow
    // the record written before it, or a racing change could leave the hook following a record
    // that is no longer the stored one.
    std::atomic<bool> switch_lagged{false};
    f.stores.during_settings_write = [&f, &switch_lagged] {
        const std::vector<Settings> writes = f.stores.settings_writes();
        if (writes.size() >= 2 && writes[writes.size() - 2].takeover != f.takeover_enabled.load()) {
            switch_lagged = true;
        }
        std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&f, t] {
            for (int i = 0; i < 40; ++i) {
                Settings s;
                s.threads = static_cast<std::uint32_t>(t * 100 + i);
                s.takeover = (t + i) % 2 == 0;
                save_settings(f.core, s);
            }
        });
    }
    threads.emplace_back([&f] {
        for (int i = 0; i < 40; ++i) {
            set_takeover(f.core, i % 2 == 0);
        }
    });
    threads.emplace_back([&f] {
        for (int i = 0; i < 40; ++i) {
            create_job(f.core, {"C:\\a"}, "D:\\" + std::to_string(i), Op::copy, "app", 255, 2);
        }
    });
    threads.emplace_back([&f] {
        for (int i = 0; i < 40; ++i) {
            bootstrap(f.core);
        }
    });
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_FALSE(f.stores.overlapped());
    EXPECT_FALSE(switch_lagged.load());
    std::lock_guard lock(f.core.settings_lock);
    EXPECT_EQ(f.stores.settings_writes().back(), f.core.settings);
    EXPECT_EQ(f.takeover_enabled.load(), f.core.settings.takeover);
}

} // namespace
} // namespace kestrin::testing
