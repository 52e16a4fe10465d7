// A settings file that another program holds while the program starts: the program runs on
// the defaults without writing them over the file or applying them, and takes the user's file,
// with the changes made in the meantime on top, once it reads. The real stored-file rules over
// the fake file system.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/data_file_stores.hpp"
#include "app/events.hpp"
#include "app/held_settings.hpp"
#include "app/jobs.hpp"
#include "app/settings_commands.hpp"
#include "app_fakes.hpp"
#include "records/data_files.hpp"
#include "records/settings_json.hpp"
#include "support/fake_file_system.hpp"
#include "support/fake_system.hpp"
#include "json/writer.hpp"

namespace kestrin::testing {
namespace {

using test::FakeFileSystem;
using test::FakeSystem;
using test::FsOp;

const std::string kDir = "C:\\Users\\Zo\xC3\xAB\\AppData\\Roaming\\com.kestrinhq.copier";
const std::string kSettingsPath = kDir + "\\settings.json";

// The user's own settings: the verbs on, start with Windows and the takeover off.
Settings users_settings() {
    Settings s;
    s.takeover = false;
    s.autostart = false;
    s.conflict = Conflict::skip;
    s.threads = 2;
    s.recent = {"E:\\kept"};
    s.last_version = "1.1.0";
    return s;
}

// The program as start-up builds it over a fake data folder: the records loaded as start-up
// loads them, the real stores, fakes for the rest.
struct HeldStart {
    HeldStart() { system.set_env("APPDATA", "C:\\Users\\Zo\xC3\xAB\\AppData\\Roaming"); }

    void start() {
        const SettingsLoad load = load_settings_waiting(fs, system, START_HELD_WAIT);
        loaded_held = load.held;
        CoreLinks links;
        links.app_handle = &app_handle;
        links.takeover_enabled = &takeover_enabled;
        links.takeover_menu_item = &takeover_menu_item;
        links.shell = &shell;
        links.engine = &engine;
        links.stores = &stores;
        links.version = "1.1.1";
        core = std::make_unique<Core>(links, load.settings, History{}, load.held);
        takeover_enabled.store(core->settings.takeover); // as start-up mirrors it
        app_handle.set(&host);
        takeover_menu_item.set(&check_item);
        apply_shell_integration_at_start(*core); // set-up's step
    }

    std::string event_payload(const Settings& s) const {
        return json::write(settings_to_value(s), json::Style::Compact, json::KeyOrder::Sorted);
    }

    FakeFileSystem fs;
    FakeSystem system;
    DataFileStores stores{fs, system};
    FakeHost host;
    FakeShell shell;
    FakeEngine engine;
    FakeCheckItem check_item;
    HostSlot app_handle;
    std::atomic<bool> takeover_enabled{false};
    TrayItemSlot takeover_menu_item;
    bool loaded_held = false;
    std::unique_ptr<Core> core; // last: destroyed first
};

// Held for longer than start-up waits, then let go. Meanwhile the page opens and the user
// changes two settings and starts a job: nothing is written or applied. After the release the
// next write reads the file first: it holds the user's file with those changes on top, no copy
// is kept, the shell and the takeover follow it and the page is told.
TEST(HeldSettingsFile, IsNeverResetAndIsAdoptedWithTheChangesMadeWhileHeld) {
    struct Case {
        std::string name;
        std::string at_release; // the file's text once the other program lets go
        bool damaged;
        std::function<void(Core&)> next_write;
    };
    const std::string users = settings_json(users_settings(), json::Style::Pretty);
    const Case cases[] = {
        {"a reload of the page", users, false, [](Core& core) { (void)bootstrap(core); }},
        {"a job's destination", users, false,
         [](Core& core) {
             (void)create_job(core, {"C:\\b"}, "D:\\later", Op::copy, "app", CONFLICT_NOT_GIVEN,
                              VERIFY_NOT_GIVEN);
         }},
        // Nothing of the user's to take: the defaults stand in, as at any start, and the
        // damaged file is kept.
        {"damaged once let go", "{\"sound\":", true, [](Core& core) { (void)bootstrap(core); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldStart p;
        p.fs.add_file(kSettingsPath, users);
        p.fs.fail(FsOp::read_file, kSettingsPath, win_error::sharing_violation);
        p.start();
        ASSERT_TRUE(p.loaded_held);
        Core& core = *p.core;
        EXPECT_FALSE(p.takeover_enabled.load()) << "the takeover was taken from the defaults";

        // While held: the page opens on the defaults, the user turns the verbs and the sound
        // off and starts a job.
        const BootstrapReply reply = bootstrap(core);
        Settings page = reply.settings;
        page.context_menu = false;
        page.sound = false;
        (void)save_settings(core, page);
        (void)create_job(core, {"C:\\a"}, "D:\\first", Op::copy, "app", CONFLICT_NOT_GIVEN,
                         VERIFY_NOT_GIVEN);
        EXPECT_EQ(p.fs.content(kSettingsPath), users);
        EXPECT_FALSE(p.fs.exists(kSettingsPath + ".bad"));
        EXPECT_TRUE(p.shell.integrations().empty()) << "applied from the defaults";
        EXPECT_FALSE(p.takeover_enabled.load());
        EXPECT_TRUE(p.host.events_named("settings").empty());

        p.fs.clear_faults();
        p.fs.put_content(kSettingsPath, c.at_release);
        c.next_write(core);

        Settings expected = c.damaged ? Settings{} : users_settings();
        expected.context_menu = false;
        expected.sound = false;
        expected.last_version = "1.1.1";
        expected.recent.insert(expected.recent.begin(), "D:\\first");
        if (c.name == "a job's destination") {
            expected.recent.insert(expected.recent.begin(), "D:\\later");
        }
        EXPECT_EQ(p.fs.content(kSettingsPath), settings_json(expected, json::Style::Pretty));
        {
            std::lock_guard lock(core.settings_lock);
            EXPECT_EQ(core.settings, expected);
        }
        if (c.damaged) {
            EXPECT_EQ(p.fs.content(kSettingsPath + ".bad"), c.at_release);
        } else {
            EXPECT_EQ(p.fs.names_in(kDir), std::vector<std::string>{"settings.json"});
        }
        EXPECT_EQ(p.shell.integrations(),
                  (std::vector<FakeShell::Integration>{{false, expected.autostart}}));
        EXPECT_EQ(p.takeover_enabled.load(), expected.takeover);
        ASSERT_FALSE(p.check_item.states().empty());
        EXPECT_EQ(p.check_item.states().back(), expected.takeover);
        EXPECT_EQ(p.host.events_named("settings"),
                  (std::vector<EmittedEvent>{{"settings", p.event_payload(expected)}}));
    }
}

// A file that reads at start-up, or a hold that ends within the wait, is the ordinary start:
// the settings apply at once and the first write keeps no copy.
TEST(HeldSettingsFile, AHoldThatEndsWithinTheWaitIsAnOrdinaryStart) {
    HeldStart p;
    const std::string users = settings_json(users_settings(), json::Style::Pretty);
    p.fs.add_file(kSettingsPath, users);
    for (std::uint32_t n = 1; n <= 40; ++n) { // a second at start-up's pace
        p.fs.fail(FsOp::read_file, kSettingsPath, win_error::sharing_violation, n);
    }
    p.start();
    EXPECT_FALSE(p.loaded_held);
    EXPECT_EQ(p.core->settings, users_settings());
    EXPECT_EQ(p.shell.integrations(), (std::vector<FakeShell::Integration>{{true, false}}));
    (void)bootstrap(*p.core);
    Settings expected = users_settings();
    expected.last_version = "1.1.1";
    EXPECT_EQ(p.fs.content(kSettingsPath), settings_json(expected, json::Style::Pretty));
    EXPECT_EQ(p.fs.names_in(kDir), std::vector<std::string>{"settings.json"});
}

// Changes made while the file was held go on top of it field by field; the folders used
// meanwhile go first in the recent list, the file's own after them, each once, within six.
TEST(HeldSettingsFile, ChangesGoOnTopOfTheFilesRecord) {
    const Settings at_start = [] {
        Settings s;
        s.takeover = false; // as a start with a held file holds it
        return s;
    }();
    Settings file = users_settings();
    file.recent = {"E:\\one", "E:\\two", "d:\\NEW", "E:\\three", "E:\\four", "E:\\five"};

    Settings now = at_start;
    EXPECT_EQ(settings_with_changes(file, at_start, now), file) << "nothing changed";

    now.takeover = true;
    now.autostart = false; // the user's file has it off already
    now.verify = true;
    now.threads = 8;
    now.recent = {"D:\\new", "D:\\other"};
    Settings expected = file;
    expected.takeover = true;
    expected.verify = true;
    expected.threads = 8;
    expected.recent = {"D:\\new", "D:\\other", "E:\\one", "E:\\two", "E:\\three", "E:\\four"};
    EXPECT_EQ(settings_with_changes(file, at_start, now), expected);
}

} // namespace
} // namespace kestrin::testing
