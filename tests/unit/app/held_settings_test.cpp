// A settings or history file that another program holds while the program starts: the program
// runs on the default settings (without writing them over the file or applying them) or on
// this session's entries alone, and takes the user's file, with the changes made in the
// meantime on top, once it reads. The real stored-file rules over the fake file system.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "app/data_file_stores.hpp"
#include "app/dispatch.hpp"
#include "app/events.hpp"
#include "app/held_history.hpp"
#include "app/held_settings.hpp"
#include "app/jobs.hpp"
#include "app/settings_commands.hpp"
#include "app_fakes.hpp"
#include "records/data_files.hpp"
#include "records/history_json.hpp"
#include "records/settings_json.hpp"
#include "support/fake_file_system.hpp"
#include "support/fake_system.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace kestrin::testing {
namespace {

using test::FakeFileSystem;
using test::FakeSystem;
using test::FsOp;

const std::string kDir = "C:\\Users\\Zo\xC3\xAB\\AppData\\Roaming\\com.kestrinhq.copier";
const std::string kSettingsPath = kDir + "\\settings.json";
const std::string kHistoryPath = kDir + "\\history.json";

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

    // Starts with the file at `path` holding `text` and held by another program until its
    // faults are cleared.
    void start_held(const std::string& path, const std::string& text) {
        fs.add_file(path, text);
        fs.fail(FsOp::read_file, path, win_error::sharing_violation);
        start();
    }

    // Starts with the user's own settings in a settings file held by another program.
    void start_users_settings_held() {
        start_held(kSettingsPath, settings_json(users_settings(), json::Style::Pretty));
    }

    void start() {
        const SettingsLoad load = load_settings_waiting(fs, system, START_HELD_WAIT);
        loaded_held = load.held;
        const HistoryLoad history = load_history_waiting(fs, system, START_HELD_WAIT);
        history_loaded_held = history.held;
        CoreLinks links;
        links.app_handle = &app_handle;
        links.takeover_enabled = &takeover_enabled;
        links.takeover_menu_item = &takeover_menu_item;
        links.shell = &shell;
        links.engine = &engine;
        links.stores = &stores;
        links.unix_seconds = [this] { return now; };
        links.version = "1.1.1";
        core = std::make_unique<Core>(links, load.settings, history.history,
                                      HeldAtStart{.settings = load.held, .history = history.held});
        takeover_enabled.store(core->settings.takeover); // as start-up mirrors it
        app_handle.set(&host);
        takeover_menu_item.set(&check_item);
        apply_shell_integration_at_start(*core); // set-up's step
    }

    // A job of this session ends with one file copied: answers the entry it leaves.
    HistoryEntry finish_job(const std::string& title) {
        const std::uint64_t id = core->next_job_id.fetch_add(1);
        const JobPtr job =
            engine.new_job(id, Op::copy, {"C:\\in"}, "D:\\out", "app", Conflict::ask, false, 0);
        set_status(*job, JobStatus::done);
        JobSnapshot s;
        s.id = id;
        s.op = Op::copy;
        s.status = "done";
        s.src_label = title;
        s.dest = "D:\\out";
        s.done_files = 1;
        engine.script(s);
        ++now;
        core->job_finished(job);
        return history_entry(s, now);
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
    bool history_loaded_held = false;
    std::uint64_t now = 1700000000; // the wall clock's seconds (only the test's thread ends jobs)
    std::unique_ptr<Core> core;     // last: destroyed first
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
        // The version last run afterwards: a start-up reply records the running one; a job
        // leaves the file's, the version updated from, which the next start-up reply tells.
        std::string last_version;
    };
    const std::string users = settings_json(users_settings(), json::Style::Pretty);
    const Case cases[] = {
        {"a reload of the page", users, false, [](Core& core) { (void)bootstrap(core); }, "1.1.1"},
        {"a job's destination", users, false,
         [](Core& core) {
             (void)create_job(core, {"C:\\b"}, "D:\\later", Op::copy, "app", CONFLICT_NOT_GIVEN,
                              VERIFY_NOT_GIVEN);
         },
         "1.1.0"},
        // Nothing of the user's to take: the defaults stand in, as at any start, and the
        // damaged file is kept.
        {"damaged once let go", "{\"sound\":", true, [](Core& core) { (void)bootstrap(core); },
         "1.1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldStart p;
        p.start_held(kSettingsPath, users);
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
        expected.last_version = c.last_version;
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
        const std::optional<std::string> told = bootstrap(core).updated_from;
        EXPECT_EQ(told,
                  c.last_version == "1.1.0" ? std::optional<std::string>("1.1.0") : std::nullopt);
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
    now.last_version = "1.1.1"; // the running version, set in memory by a start-up reply
    EXPECT_EQ(settings_with_changes(file, at_start, now), file) << "the version updated from";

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

json::Value parsed(const std::string& text) {
    std::optional<json::Value> value = json::parse(text);
    if (!value) {
        throw std::invalid_argument("not JSON: " + text);
    }
    return std::move(*value);
}

// The page keeps the last settings record the program handed it as it is and sends it back
// whole with the user's change: save_settings {settings: record}. The reply's record.
json::Value save_from_page(Core& core, json::Value record) {
    json::Value args;
    args.set("settings", std::move(record));
    auto reply = std::make_shared<RecordingReply>();
    if (!dispatch_command(core, CommandCall{"save_settings", std::move(args), reply}) ||
        !reply->value()) {
        throw std::runtime_error("save_settings refused: " + reply->error().value_or("no answer"));
    }
    return parsed(*reply->value());
}

json::Value bootstrap_record(Core& core) {
    return *parsed(bootstrap_reply_json(bootstrap(core))).find_last("settings");
}

json::Value last_settings_event(const HeldStart& p) {
    const std::vector<EmittedEvent> events = p.host.events_named("settings");
    if (events.empty()) {
        throw std::runtime_error("no \"settings\" event");
    }
    return parsed(events.back().payload);
}

// The page-only mark of a record: its JSON text, or "none".
std::string held_mark(const json::Value& record) {
    const json::Value* mark = record.find_last("held");
    return mark == nullptr ? "none" : json::write(*mark);
}

// Every settings record the page gets while the file is held (the start-up reply's, a save's
// reply, the tray's "settings" event) is marked "held": true; none after the file reads, and
// the file never holds the mark.
TEST(HeldSettingsFile, TheRecordsThePageGetsAreMarkedHeldUntilTheFileReads) {
    HeldStart p;
    p.start_users_settings_held();
    ASSERT_TRUE(p.loaded_held);
    Core& core = *p.core;

    struct Seen {
        std::string what;
        json::Value record;
    };
    std::vector<Seen> held;
    held.push_back({"the start-up reply", bootstrap_record(core)});
    json::Value page = held.back().record;
    page.set("sound", json::Value::boolean(false));
    held.push_back({"a save's reply", save_from_page(core, page)});
    set_takeover(core, true);
    held.push_back({"the tray's event", last_settings_event(p)});
    for (const Seen& seen : held) {
        EXPECT_EQ(held_mark(seen.record), "true") << seen.what;
    }

    p.fs.clear_faults();
    std::vector<Seen> adopted;
    adopted.push_back(
        {"the reply of the save that reads the file", save_from_page(core, held.back().record)});
    adopted.push_back({"the adoption's event", last_settings_event(p)});
    adopted.push_back({"a later save's reply", save_from_page(core, adopted.back().record)});
    set_takeover(core, false);
    adopted.push_back({"a later tray's event", last_settings_event(p)});
    adopted.push_back({"a later start-up reply", bootstrap_record(core)});
    for (const Seen& seen : adopted) {
        EXPECT_EQ(held_mark(seen.record), "none") << seen.what;
    }
    EXPECT_EQ(p.fs.content(kSettingsPath).value_or("held").find("held"), std::string::npos);
}

// While the file is held the page starts a job; the file is then adopted by a write other
// than the page's save (a job started from Explorer, the tray's takeover item). A save the page
// built on a record it got while the file was held puts only the page's change on top of the
// user's settings, and the shell follows the result; a save built on the adopted record is
// taken whole, a field set back to its default value included.
TEST(HeldSettingsFile, APageSaveAfterTheAdoptionChangesOnlyWhatThePageChanged) {
    struct Case {
        std::string name;
        std::function<void(Core&)> adoption;
        bool page_told; // the adoption's "settings" event reached the page before its save
        std::string key;
        json::Value value;
        std::function<void(Settings&)> expected_change; // on top of the user's settings
    };
    const auto by_a_job = [](Core& core) {
        (void)create_job(core, {"C:\\b"}, "D:\\second", Op::copy, "explorer", CONFLICT_NOT_GIVEN,
                         VERIFY_NOT_GIVEN);
    };
    const auto by_the_tray = [](Core& core) { set_takeover(core, true); };
    const std::vector<std::string> jobs_recent = {"D:\\second", "D:\\first", "E:\\kept"};
    const std::vector<std::string> pages_recent = {"D:\\first", "E:\\kept"};
    const Case cases[] = {
        {"a job, the page not told", by_a_job, false, "sound", json::Value::boolean(false),
         [&](Settings& s) {
             s.recent = jobs_recent;
             s.sound = false;
         }},
        {"the tray, the page not told", by_the_tray, false, "threads", json::Value::u64(8),
         [&](Settings& s) {
             s.recent = pages_recent;
             s.takeover = true;
             s.threads = 8;
         }},
        {"a job, the page told", by_a_job, true, "conflict", json::Value::string("ask"),
         [&](Settings& s) {
             s.recent = jobs_recent;
             s.conflict = Conflict::ask;
         }},
        {"the tray, the page told", by_the_tray, true, "autostart", json::Value::boolean(true),
         [&](Settings& s) {
             s.recent = pages_recent;
             s.takeover = true;
             s.autostart = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldStart p;
        p.start_users_settings_held();
        ASSERT_TRUE(p.loaded_held);
        Core& core = *p.core;
        json::Value page = bootstrap_record(core); // the defaults, marked held
        // The page's job: the page puts its folder first in its own record, as the program does.
        (void)create_job(core, {"C:\\a"}, "D:\\first", Op::copy, "app", CONFLICT_NOT_GIVEN,
                         VERIFY_NOT_GIVEN);
        json::Value recent;
        recent.push_back(json::Value::string("D:\\first"));
        page.set("recent", std::move(recent));

        p.fs.clear_faults();
        c.adoption(core);
        if (c.page_told) {
            page = last_settings_event(p);
        }
        page.set(c.key, c.value);
        const json::Value reply = save_from_page(core, page);

        Settings expected = users_settings(); // the version updated from stays the file's
        c.expected_change(expected);
        EXPECT_EQ(p.fs.content(kSettingsPath), settings_json(expected, json::Style::Pretty));
        EXPECT_EQ(json::write(reply), settings_json(expected, json::Style::Compact));
        {
            std::lock_guard lock(core.settings_lock);
            EXPECT_EQ(core.settings, expected);
        }
        ASSERT_FALSE(p.shell.integrations().empty());
        EXPECT_EQ(p.shell.integrations().back(),
                  (FakeShell::Integration{expected.context_menu, expected.autostart}));
        EXPECT_EQ(p.takeover_enabled.load(), expected.takeover);
    }
}

// While the file is held the user changes a setting and sets it back (the tray's item, the
// page's switches): that last choice is the user's and goes over the file's, which holds the
// setting the other way. The takeover's switch and item, and the shell, follow it.
TEST(HeldSettingsFile, AChoiceSetBackWhileHeldStillGoesOverTheFile) {
    struct Case {
        std::string name;
        std::function<void(Settings&)> in_the_file; // on top of the user's settings
        std::function<void(Core&, json::Value page)> while_held;
        std::function<void(Settings&)> expected_change; // on top of the file's record
    };
    // The page saves its record with one change, then the reply's with another, as the user
    // clicks one switch after the other.
    const auto page_saves = [](std::string key, json::Value first, json::Value second) {
        return [=](Core& core, json::Value page) {
            page.set(key, first);
            page = save_from_page(core, page);
            page.set(key, second);
            (void)save_from_page(core, page);
        };
    };
    const Case cases[] = {
        {"the tray's takeover on then off", [](Settings& s) { s.takeover = true; },
         [](Core& core, const json::Value&) {
             set_takeover(core, true);
             set_takeover(core, false);
         },
         [](Settings& s) { s.takeover = false; }},
        {"the page's autostart off then on", [](Settings& s) { s.autostart = false; },
         page_saves("autostart", json::Value::boolean(false), json::Value::boolean(true)),
         [](Settings& s) { s.autostart = true; }},
        {"the page's verbs off then on", [](Settings& s) { s.context_menu = false; },
         page_saves("context_menu", json::Value::boolean(false), json::Value::boolean(true)),
         [](Settings& s) { s.context_menu = true; }},
        {"the page's threads 4 then automatic", [](Settings&) {},
         page_saves("threads", json::Value::u64(4), json::Value::u64(0)),
         [](Settings& s) { s.threads = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings file = users_settings();
        c.in_the_file(file);
        HeldStart p;
        p.start_held(kSettingsPath, settings_json(file, json::Style::Pretty));
        ASSERT_TRUE(p.loaded_held);
        Core& core = *p.core;
        c.while_held(core, bootstrap_record(core)); // the page opens on the defaults

        p.fs.clear_faults();
        (void)create_job(core, {"C:\\b"}, "D:\\later", Op::copy, "explorer", CONFLICT_NOT_GIVEN,
                         VERIFY_NOT_GIVEN);

        Settings expected = file;
        c.expected_change(expected);
        expected.recent.insert(expected.recent.begin(), "D:\\later");
        EXPECT_EQ(p.fs.content(kSettingsPath), settings_json(expected, json::Style::Pretty));
        {
            std::lock_guard lock(core.settings_lock);
            EXPECT_EQ(core.settings, expected);
        }
        EXPECT_EQ(p.takeover_enabled.load(), expected.takeover);
        ASSERT_FALSE(p.check_item.states().empty());
        EXPECT_EQ(p.check_item.states().back(), expected.takeover);
        EXPECT_EQ(p.shell.integrations(), (std::vector<FakeShell::Integration>{
                                              {expected.context_menu, expected.autostart}}));
        EXPECT_EQ(json::write(last_settings_event(p)), p.event_payload(expected));
    }
}

// The page sends two saves built on a record it got while the file was held, the second before
// the first one's reply reached it (a quick double click), after the file was adopted by a job,
// the tray, or the first save itself. Each save puts the page's change on top of what is in
// force, so the page's last choice stands and what the job or the tray did stays.
TEST(HeldSettingsFile, QuickPageSavesAfterTheAdoptionKeepThePagesLastChoice) {
    struct Step {
        std::string key;
        json::Value value;
    };
    struct Case {
        std::string name;
        std::function<void(Core&)> adoption; // none: the first save reads the file
        std::vector<Step> saves;
        std::function<void(Settings&)> expected_change; // on top of the user's settings
    };
    const auto by_a_job = [](Core& core) {
        (void)create_job(core, {"C:\\b"}, "D:\\second", Op::copy, "explorer", CONFLICT_NOT_GIVEN,
                         VERIFY_NOT_GIVEN);
    };
    const auto by_the_tray = [](Core& core) { set_takeover(core, true); };
    const Step sound_off{"sound", json::Value::boolean(false)};
    const Step sound_on{"sound", json::Value::boolean(true)};
    const Case cases[] = {
        {"a job, the sound off then on",
         by_a_job,
         {sound_off, sound_on},
         [](Settings& s) { s.recent.insert(s.recent.begin(), "D:\\second"); }},
        {"the tray, the sound off then on",
         by_the_tray,
         {sound_off, sound_on},
         [](Settings& s) { s.takeover = true; }},
        {"a job, the sound off, on and off",
         by_a_job,
         {sound_off, sound_on, sound_off},
         [](Settings& s) {
             s.recent.insert(s.recent.begin(), "D:\\second");
             s.sound = false;
         }},
        {"the tray, the sound off then threads 8",
         by_the_tray,
         {sound_off, {"threads", json::Value::u64(8)}},
         [](Settings& s) {
             s.takeover = true;
             s.sound = false;
             s.threads = 8;
         }},
        {"the first save, the sound off then on", nullptr, {sound_off, sound_on}, [](Settings&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldStart p;
        p.start_users_settings_held();
        ASSERT_TRUE(p.loaded_held);
        Core& core = *p.core;
        json::Value page = bootstrap_record(core); // the defaults, marked held

        p.fs.clear_faults();
        if (c.adoption) {
            c.adoption(core);
        }
        json::Value reply;
        for (const Step& step : c.saves) {
            page.set(step.key, step.value); // the page's own record, no reply seen yet
            reply = save_from_page(core, page);
        }

        Settings expected = users_settings();
        c.expected_change(expected);
        EXPECT_EQ(p.fs.content(kSettingsPath), settings_json(expected, json::Style::Pretty));
        EXPECT_EQ(json::write(reply), settings_json(expected, json::Style::Compact));
        {
            std::lock_guard lock(core.settings_lock);
            EXPECT_EQ(core.settings, expected);
        }
        EXPECT_EQ(p.takeover_enabled.load(), expected.takeover);
    }
}

// The user's history as the file holds it.
History users_history() {
    return {HistoryEntry{9, "move", "x", "E:\\", 5, 2, 0, 0.5, 1.0, 2.0, "done"},
            HistoryEntry{8, "copy", "y", "F:\\", 7, 1, 1, 0.5, 1.0, 2.0, "failed"}};
}

History joined(History front, const History& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// Held for longer than start-up waits, then let go. Meanwhile jobs end (and the user may clear
// the history): their entries are kept in memory and shown to the page, and nothing is written
// over the file or kept beside it. After the release the next write, or the page asking for the
// history, reads the file first: this session's entries go in front of the file's (after a
// clear, only those that came after it), with no copy kept of a file that read.
TEST(HeldHistoryFile, IsNeverEmptiedAndTakesTheSessionsEntriesInFront) {
    struct Case {
        std::string name;
        std::optional<std::string> at_release; // the file's text once let go; none: deleted
        bool clear_while_held;
        bool page_asks_next; // after the release: the page asks for the history; else a job ends
        bool file_entries_stay;
    };
    const std::string users = history_json(users_history(), json::Style::Pretty);
    const std::string damaged = "[{\"time\":";
    const Case cases[] = {
        {"a job after the release", users, false, false, true},
        {"the page asks after the release", users, false, true, true},
        {"cleared while held", users, true, false, false},
        // Nothing of the user's to take, as at any start: the damaged file is kept.
        {"damaged once let go", damaged, false, false, false},
        {"deleted once let go", std::nullopt, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldStart p;
        p.start_held(kHistoryPath, users);
        ASSERT_TRUE(p.history_loaded_held);
        Core& core = *p.core;

        History session{p.finish_job("while held")};
        if (c.clear_while_held) {
            clear_history(core);
            session = {p.finish_job("after the clear")};
        }
        EXPECT_EQ(history(core), session);
        EXPECT_EQ(p.fs.content(kHistoryPath), users) << "written over while held";
        EXPECT_FALSE(p.fs.exists(kHistoryPath + ".bad")) << "moved aside while held";

        p.fs.clear_faults();
        if (c.at_release) {
            p.fs.put_content(kHistoryPath, *c.at_release);
        } else {
            p.fs.erase(kHistoryPath);
        }
        if (c.page_asks_next) {
            EXPECT_EQ(history(core), joined(session, users_history()));
        } else {
            session.insert(session.begin(), p.finish_job("after the release"));
        }

        const History expected = c.file_entries_stay ? joined(session, users_history()) : session;
        EXPECT_EQ(p.fs.content(kHistoryPath), history_json(expected, json::Style::Pretty));
        EXPECT_EQ(history(core), expected);
        if (c.at_release == damaged) {
            EXPECT_EQ(p.fs.content(kHistoryPath + ".bad"), damaged);
            EXPECT_EQ(p.fs.names_in(kDir),
                      (std::vector<std::string>{"history.json", "history.json.bad"}));
        } else {
            EXPECT_EQ(p.fs.names_in(kDir), std::vector<std::string>{"history.json"});
        }

        // From then on the history is the file's own: the next job is written straight on.
        const History next = joined({p.finish_job("later")}, expected);
        EXPECT_EQ(p.fs.content(kHistoryPath), history_json(next, json::Style::Pretty));
    }
}

// A file held at every write is never written over, moved aside or copied, whatever happens
// meanwhile: jobs end, the page asks for the history, the user clears it.
TEST(HeldHistoryFile, AFileHeldAtEveryWriteIsLeftAlone) {
    HeldStart p;
    const std::string users = history_json(users_history(), json::Style::Pretty);
    p.start_held(kHistoryPath, users);
    ASSERT_TRUE(p.history_loaded_held);
    Core& core = *p.core;
    const std::vector<std::string> at_start = p.fs.names_in(kDir);

    const std::vector<std::function<History(History)>> steps = {
        [&p](History h) { return joined({p.finish_job("one")}, h); },
        [&p](History h) { return joined({p.finish_job("two")}, h); },
        [&core](History) {
            clear_history(core);
            return History{};
        },
        [&p](History h) { return joined({p.finish_job("three")}, h); },
    };
    History session;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        session = steps[i](session);
        EXPECT_EQ(history(core), session);
        EXPECT_EQ(p.fs.content(kHistoryPath), users);
        EXPECT_EQ(p.fs.names_in(kDir), at_start);
    }
    for (const test::FsCall& call : p.fs.calls()) {
        const bool the_note = call.path == kHistoryPath + ".unloaded";
        EXPECT_FALSE(call.op == FsOp::move_file || call.op == FsOp::delete_file ||
                     (call.op == FsOp::write_file && !the_note))
            << "a change in the data folder: " << call.path;
    }
}

// A hold that ends within the wait is the ordinary start: the history holds the file's entries
// at once and the first write keeps no copy.
TEST(HeldHistoryFile, AHoldThatEndsWithinTheWaitIsAnOrdinaryStart) {
    HeldStart p;
    p.fs.add_file(kHistoryPath, history_json(users_history(), json::Style::Pretty));
    for (std::uint32_t n = 1; n <= 40; ++n) { // a second at start-up's pace
        p.fs.fail(FsOp::read_file, kHistoryPath, win_error::sharing_violation, n);
    }
    p.start();
    EXPECT_FALSE(p.history_loaded_held);
    EXPECT_EQ(history(*p.core), users_history());
    const History expected = joined({p.finish_job("first")}, users_history());
    EXPECT_EQ(p.fs.content(kHistoryPath), history_json(expected, json::Style::Pretty));
    EXPECT_EQ(p.fs.names_in(kDir), std::vector<std::string>{"history.json"});
}

// The session's entries go first, the file's after them, within the limit.
TEST(HeldHistoryFile, SessionEntriesGoInFrontWithinTheLimit) {
    History file;
    for (std::uint64_t i = 0; i < HISTORY_LIMIT; ++i) {
        file.push_back(HistoryEntry{1000 - i, "copy", "old" + std::to_string(i), "D:\\", 1, 1, 0,
                                    1.0, 1.0, 1.0, "done"});
    }
    const History session{
        HistoryEntry{2001, "move", "new1", "E:\\", 1, 1, 0, 1.0, 1.0, 1.0, "done"},
        HistoryEntry{2000, "copy", "new0", "E:\\", 1, 1, 0, 1.0, 1.0, 1.0, "done"}};
    const History merged = history_with_session(session, file);
    ASSERT_EQ(merged.size(), HISTORY_LIMIT);
    EXPECT_EQ(merged[0].title, "new1");
    EXPECT_EQ(merged[1].title, "new0");
    EXPECT_EQ(merged[2].title, "old0");
    EXPECT_EQ(merged.back().title, "old" + std::to_string(HISTORY_LIMIT - 3));
    EXPECT_EQ(history_with_session(session, {}), session);
    EXPECT_EQ(history_with_session({}, users_history()), users_history());
}

} // namespace
} // namespace kestrin::testing
