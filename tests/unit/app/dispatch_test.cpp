// The command dispatcher: names, argument types, error texts and the reply of every command.
#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "app/events.hpp"
#include "app_fakes.hpp"

namespace kestrin::testing {
namespace {

// Each name differs from a real command only by case, a trailing space or underscore, or by being
// empty or a prefix of one, and the dispatcher must treat it as unrecognised and send nothing
// through the reply.
TEST(Dispatch, NamesAreMatchedWholeAndExactly) {
    CoreFixture f;
    for (const char* name : {"Bootstrap", "bootstrap ", "keep_Open", "quit_", "", "job"}) {
        bool recognised = true;
        // The flag starts true, so a false afterwards shows that the dispatcher itself reported
        // the miss.
        auto reply = f.call(name, "{}", &recognised);
        EXPECT_FALSE(recognised) << name;
        // An unknown name gets no answer at all; building the not-found text is left to the
        // caller.
        EXPECT_EQ(reply->answers(), 0) << name;
    }
    // "Bootstrap" differs from bootstrap only by case, and bootstrap sets page_ready (see the
    // bootstrap test), so the flag staying false shows that the near miss ran nothing.
    EXPECT_FALSE(f.core.page_ready.load());
    // The not-found text uses the name exactly as given, keeping its case.
    EXPECT_EQ(not_found_error("Bootstrap"), "command Bootstrap not found");
}

// Each command is called with the smallest arguments it reads, and it must be answered exactly
// once even when its body refuses them: start_transfer with no sources answers with an error here.
TEST(Dispatch, EveryCommandIsRecognisedAndAnsweredOnce) {
    const char* calls[][2] = {
        {"bootstrap", "{}"},
        {"start_transfer", R"({"sources":[],"dest":"","op":"copy"})"},
        {"job_action", R"({"id":1,"action":"pause"})"},
        {"job_answer", R"({"id":1,"answer":"skip"})"},
        {"job_files", R"({"id":1})"},
        {"inspect", R"({"paths":[]})"},
        {"list_drives", "{}"},
        {"pick_files", "{}"},
        {"pick_folder", "{}"},
        {"history", "{}"},
        {"clear_history", "{}"},
        {"save_settings", R"({"settings":{}})"},
        {"set_after", R"({"action":"none"})"},
        {"clear_finished", "{}"},
        {"win", R"({"action":"min"})"},
        {"keep_open", "{}"},
        {"clipboard_sources", "{}"},
        {"check_updates", "{}"},
        {"open_path", R"({"path":"C:\\x","select":false})"},
        {"quit", "{}"},
    };
    for (const auto& c : calls) {
        // A fresh fixture for each command keeps one call's effects, such as quit's exit or
        // bootstrap's page_ready, from reaching the next.
        CoreFixture f;
        bool recognised = false;
        auto reply = f.call(c[0], c[1], &recognised);
        EXPECT_TRUE(recognised) << c[0];
        EXPECT_EQ(reply->answers(), 1) << c[0];
        // quit asks the host to exit; this wait checks that the exit is actually reached.
        if (std::string(c[0]) == "quit") {
            EXPECT_TRUE(f.host.wait_for_exit());
        }
    }
}

// Argument reading for job_action, whose first argument is an id: nothing may touch the job
// when the reading fails.
TEST(Dispatch, IdArgumentTypes) {
    // These cases pin the reader's exact error text for each JSON type that can stand where an id
    // is expected.
    struct Case {
        std::string args;
        std::string error; // empty: accepted
    };
    const std::string cmd = "job_action";
    // 18446744073709551615 is the u64 maximum and is accepted, while one more, or -1, is an
    // "invalid value". Strings, floats (even the whole 1.0 and 4e0), null and booleans are an
    // "invalid type".
    const Case cases[] = {
        {R"({"id":1,"action":"pause"})", ""},
        {R"({"id":18446744073709551615,"action":"pause"})", ""},
        {R"({"id":-1,"action":"pause"})",
         invalid_args_error(cmd, "id", "invalid value: integer `-1`, expected u64")},
        {R"({"id":"1","action":"pause"})",
         invalid_args_error(cmd, "id", "invalid type: string \"1\", expected u64")},
        {R"({"id":1.0,"action":"pause"})",
         invalid_args_error(cmd, "id", "invalid type: floating point `1.0`, expected u64")},
        {R"({"id":4e0,"action":"pause"})",
         invalid_args_error(cmd, "id", "invalid type: floating point `4e0`, expected u64")},
        {R"({"id":18446744073709551616,"action":"pause"})",
         invalid_args_error(cmd, "id",
                            "invalid value: integer `18446744073709551616`, expected u64")},
        {R"({"id":null,"action":"pause"})",
         invalid_args_error(cmd, "id", "invalid type: null, expected u64")},
        {R"({"id":true,"action":"pause"})",
         invalid_args_error(cmd, "id", "invalid type: boolean `true`, expected u64")},
        {R"({"action":"pause"})", missing_key_error(cmd, "id")},
        {R"({"id":1})", missing_key_error(cmd, "action")},
        {R"({"id":1,"action":7})",
         invalid_args_error(cmd, "action", "invalid type: integer `7`, expected a string")},
        // The first failing argument wins.
        {R"({"id":-1})",
         invalid_args_error(cmd, "id", "invalid value: integer `-1`, expected u64")},
        // Arguments that are not an object: the first required key is missing.
        {R"([1,"pause"])", missing_key_error(cmd, "id")},
        {"null", missing_key_error(cmd, "id")},
    };
    // The id case that fails is the one the reply names, so for {"id":-1} with no action the id
    // error is reported and the missing action is not.
    for (const Case& c : cases) {
        CoreFixture f;
        const JobPtr job = f.add_job(JobStatus::running);
        // The job is pinned to id 1 so the accepted {"id":1} case finds it; the u64-maximum case
        // finds no job and still replies null.
        job->id = 1;
        auto reply = f.call(cmd, c.args);
        if (c.error.empty()) {
            // job_action replies JSON null on success, whether or not the id named a job.
            EXPECT_EQ(reply->value(), "null") << c.args;
        } else {
            EXPECT_EQ(reply->error(), c.error) << c.args;
            // An unpaused job and an unmarked list show that the body never ran once the reading
            // failed.
            EXPECT_FALSE(job->paused.load()) << c.args;
            EXPECT_FALSE(f.core.jobs_dirty.load()) << c.args;
        }
        // Refused or not, every call is answered exactly once.
        EXPECT_EQ(reply->answers(), 1);
    }
    EXPECT_EQ(missing_key_error("job_action", "id"), "command job_action missing required key id");
    EXPECT_EQ(invalid_args_error("job_action", "id", "m"),
              "invalid args `id` for command `job_action`: m");
}

// The optional conflict and verify arguments fall back to the settings when they are absent or
// null; op and conflict take only their lower-case variant names.
TEST(Dispatch, StartTransferArguments) {
    struct Case {
        std::string args;
        std::string error; // empty: a job is made
        std::optional<Conflict> conflict;
        std::optional<bool> verify;
    };
    const std::string cmd = "start_transfer";
    // The shared sources and dest fragment; each case appends op and the options before the
    // closing brace.
    const std::string base = R"("sources":["C:\\a"],"dest":"D:\\b")";
    const Case cases[] = {
        {"{" + base + R"(,"op":"copy"})", "", std::nullopt, std::nullopt},
        {"{" + base + R"(,"op":"move","conflict":null,"verify":null})", "", std::nullopt,
         std::nullopt},
        {"{" + base + R"(,"op":"copy","conflict":"newer","verify":true})", "", Conflict::newer,
         true},
        {"{" + base + R"(,"op":"copy","conflict":{"rename":null},"verify":false})", "",
         Conflict::rename, false},
        {"{" + base + R"(,"op":"copy","conflict":"Ask"})",
         invalid_args_error(cmd, "conflict",
                            "unknown variant `Ask`, expected one of `ask`, `overwrite`, `skip`, "
                            "`rename`, `newer`"),
         std::nullopt, std::nullopt},
        {"{" + base + R"(,"op":"copy","verify":"true"})",
         invalid_args_error(cmd, "verify", "invalid type: string \"true\", expected a boolean"),
         std::nullopt, std::nullopt},
        {"{" + base + R"(,"op":"copy","verify":1})",
         invalid_args_error(cmd, "verify", "invalid type: integer `1`, expected a boolean"),
         std::nullopt, std::nullopt},
        {"{" + base + R"(,"op":"MOVE"})",
         invalid_args_error(cmd, "op", "unknown variant `MOVE`, expected one of `copy`, `move`"),
         std::nullopt, std::nullopt},
        {"{" + base + "}", missing_key_error(cmd, "op"), std::nullopt, std::nullopt},
        {R"({"sources":"C:\\a","dest":"D:\\b","op":"copy"})",
         invalid_args_error(cmd, "sources",
                            "invalid type: string \"C:\\\\a\", expected a sequence"),
         std::nullopt, std::nullopt},
        {R"({"sources":["C:\\a",5],"dest":"D:\\b","op":"copy"})",
         invalid_args_error(cmd, "sources", "invalid type: integer `5`, expected a string"),
         std::nullopt, std::nullopt},
        {R"({"sources":["C:\\a"],"op":"copy"})", missing_key_error(cmd, "dest"), std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        // The settings are set to skip and true so a fallback is visible. The "move" case passes
        // null for both and gets Conflict::skip and verify true, not a type default.
        Settings s;
        s.conflict = Conflict::skip;
        s.verify = true;
        CoreFixture f(s);
        auto reply = f.call(cmd, c.args);
        if (!c.error.empty()) {
            EXPECT_EQ(reply->error(), c.error) << c.args;
            // Arguments that are refused must not make a job.
            EXPECT_TRUE(f.listed_ids().empty()) << c.args;
            continue;
        }
        // The reply is the new job's id, which is 1 in a fresh fixture. The {"rename":null} case
        // shows that the object form of a variant reads the same as its bare name.
        EXPECT_EQ(reply->value(), "1") << c.args;
        const JobPtr job = find_job(f.core, 1);
        ASSERT_TRUE(job) << c.args;
        EXPECT_EQ(job->conflict, c.conflict.value_or(Conflict::skip)) << c.args;
        EXPECT_EQ(job->verify, c.verify.value_or(true)) << c.args;
    }
}

// These arguments read without error, so the texts come from the command's own checks. A
// destination of only spaces counts as none.
TEST(Dispatch, StartTransferBodyErrorsPassTheArgumentReading) {
    CoreFixture f;
    auto reply = f.call("start_transfer", R"({"sources":[],"dest":"","op":"copy"})");
    EXPECT_EQ(reply->error(), "Add some files or folders first.");
    reply = f.call("start_transfer", R"({"sources":["C:\\a"],"dest":"  ","op":"copy"})");
    EXPECT_EQ(reply->error(), "Choose where the files should go.");
}

TEST(Dispatch, RepliesOfTheSimpleCommands) {
    CoreFixture f;
    // Clipboard paths come back JSON-escaped, with backslashes doubled and the quote as \".
    f.host.clipboard = {"C:\\a b", "C:\\\"q\""};
    EXPECT_EQ(f.call("clipboard_sources", "{}")->value(), R"(["C:\\a b","C:\\\"q\""])");
    EXPECT_EQ(f.call("job_files", R"({"id":99})")->value(), "[]");
    EXPECT_EQ(f.call("history", "{}")->value(), "[]");
    EXPECT_EQ(f.call("keep_open", "{}")->value(), "null");
    EXPECT_EQ(f.call("check_updates", "{}")->value(), "null");
    // check_updates hands the host a single request with true.
    EXPECT_EQ(f.host.update_requests(), std::vector<bool>{true});
    EXPECT_EQ(f.call("win", R"({"action":"max"})")->value(), "null");
    // win forwards any action text, the unknown "spin" included, without checking it.
    EXPECT_EQ(f.call("win", R"({"action":"spin"})")->value(), "null");
    EXPECT_EQ(f.host.window_actions(), (std::vector<std::string>{"max", "spin"}));
    // set_after stores the text as given; the commands test shows that even "not-an-action" is
    // kept.
    EXPECT_EQ(f.call("set_after", R"({"action":"hibernate"})")->value(), "null");
    EXPECT_EQ(f.core.after, "hibernate");
}

// HistoryEntry is filled by position; the reply gives each field its name, and whole doubles keep
// their ".0", as in speed 1365.0.
TEST(Dispatch, HistoryReplyIsExact) {
    HistoryEntry e{1700000000, "copy", "Photos", "D:\\out", 2048,  3,
                   1,          1.5,    1365.0,   4096.0,    "done"};
    CoreFixture f({}, History{e});
    EXPECT_EQ(f.call("history", "{}")->value(),
              R"([{"time":1700000000,"op":"copy","title":"Photos","dest":"D:\\out",)"
              R"("bytes":2048,"files":3,"failed":1,"secs":1.5,"speed":1365.0,"peak":4096.0,)"
              R"("result":"done"}])");
    EXPECT_EQ(f.call("clear_history", "{}")->value(), "null");
    EXPECT_EQ(f.call("history", "{}")->value(), "[]");
    // Clearing also writes an empty history to the store, and that is the last write.
    ASSERT_FALSE(f.stores.history_writes().empty());
    EXPECT_TRUE(f.stores.history_writes().back().empty());
}

// The job added here gets id 1 in a fresh fixture, which the call below asks for; the engine
// supplies its file list.
TEST(Dispatch, JobFilesOfAKnownJob) {
    CoreFixture f;
    const JobPtr job = f.add_job(JobStatus::done);
    FileEntry failed{"a\\x.txt", 10, FileState::failed, std::string("Access is denied.")};
    FileEntry done{"a\\y.txt", 20, FileState::done, std::nullopt};
    f.engine.set_files(job->id, {failed, done});
    // States are written in lower case, and an entry with no error has "error":null.
    EXPECT_EQ(f.call("job_files", R"({"id":1})")->value(),
              R"([{"name":"a\\x.txt","size":10,"state":"failed","error":"Access is denied."},)"
              R"({"name":"a\\y.txt","size":20,"state":"done","error":null}])");
}

// A partial settings object is accepted, and the reply is the whole stored settings with the two
// given fields applied.
TEST(Dispatch, SaveSettingsReplyAndRefusal) {
    CoreFixture f;
    auto reply = f.call("save_settings", R"({"settings":{"takeover":false,"threads":4}})");
    EXPECT_EQ(reply->value(),
              R"({"takeover":false,"context_menu":true,"autostart":true,"conflict":"ask",)"
              R"("verify":false,"queue_same_drive":true,"auto_close":true,"sound":true,)"
              R"("threads":4,"recent":[],"last_version":""})");

    const Settings before = f.core.settings;
    // 4.0 is a float, so threads refuses it even though it is whole; the settings must be left
    // exactly as before.
    reply = f.call("save_settings", R"({"settings":{"threads":4.0}})");
    ASSERT_TRUE(reply->error().has_value());
    // rfind at position 0 is a starts-with test, so only the prefix is pinned and the reader's
    // message may vary.
    EXPECT_EQ(reply->error()->rfind("invalid args `settings` for command `save_settings`: ", 0),
              0u);
    EXPECT_EQ(f.core.settings, before);
    EXPECT_EQ(f.call("save_settings", "{}")->error(),
              missing_key_error("save_settings", "settings"));
}

// Settings may come as a positional array or as an object. Fields left out take defaults, not
// current values: start.threads is 9, yet [false] gives threads 0.
TEST(Dispatch, SettingsArgumentForms) {
    struct Case {
        std::string args;
        bool accepted;
        bool takeover; // when accepted
        std::uint32_t threads;
    };
    // An array with more than the known fields is refused, while unknown object keys are ignored,
    // however deep. A variant in object form such as {"skip":null} is accepted.
    const Case cases[] = {
        {R"({"settings":[false]})", true, false, 0},
        {R"({"settings":[true,true,true,"ask",false,true,true,true,7]})", true, true, 7},
        {R"({"settings":{"threads":2,"unknown":{"deep":[1,2]}}})", true, true, 2},
        {R"({"settings":{"conflict":{"skip":null}}})", true, true, 0},
        {R"({"settings":[true,true,true,"ask",false,true,true,true,0,[],"",12]})", false, true, 0},
        {R"({"settings":null})", false, true, 0},
        {R"({"settings":"{}"})", false, true, 0},
        {R"({"settings":{"verify":1}})", false, true, 0},
        {R"({"settings":{"threads":-1}})", false, true, 0},
        {R"({"settings":{"recent":null}})", false, true, 0},
    };
    for (const Case& c : cases) {
        Settings start;
        start.threads = 9;
        CoreFixture f(start);
        auto reply = f.call("save_settings", c.args);
        if (!c.accepted) {
            ASSERT_TRUE(reply->error().has_value()) << c.args;
            EXPECT_EQ(
                reply->error()->rfind("invalid args `settings` for command `save_settings`: ", 0),
                0u)
                << c.args;
            // After a refusal, threads keeps its starting 9 and nothing is written to the store.
            EXPECT_EQ(f.core.settings.threads, 9u) << c.args;
            EXPECT_TRUE(f.stores.settings_writes().empty()) << c.args;
            continue;
        }
        // If the reply is an error after all, its text is printed beside the arguments.
        ASSERT_TRUE(reply->value().has_value()) << c.args << " " << reply->error().value_or("");
        EXPECT_EQ(f.core.settings.takeover, c.takeover) << c.args;
        EXPECT_EQ(f.core.settings.threads, c.threads) << c.args;
    }
}

// The update status comes from the host, and the reply carries it; bootstrap is also what marks
// the page as ready.
TEST(Dispatch, BootstrapReplyThroughTheDispatcher) {
    CoreFixture f;
    f.host.update_status = "checking";
    const auto reply = f.call("bootstrap", "{}");
    ASSERT_TRUE(reply->value().has_value());
    // Only this fragment is checked, with latest as null; the rest of the bootstrap reply is not
    // pinned here.
    EXPECT_NE(reply->value()->find(R"("update":{"status":"checking","latest":null,)"),
              std::string::npos);
    EXPECT_TRUE(f.core.page_ready.load());
}

TEST(Dispatch, AsyncCommands) {
    CoreFixture f;
    DriveInfo d;
    d.root = "C:\\";
    d.letter = "C";
    f.engine.drives = {d};
    // A DriveInfo with only root and letter set comes out with empty strings, zero sizes, kind
    // "ssd" and system false.
    EXPECT_EQ(f.call("list_drives", "{}")->value(),
              R"([{"root":"C:\\","letter":"C","label":"","fs":"","total":0,"free":0,)"
              R"("kind":"ssd","model":"","system":false}])");

    EXPECT_EQ(f.call("inspect", R"({"paths":[]})")->value(), "[]");
    EXPECT_EQ(f.call("inspect", "{}")->error(), missing_key_error("inspect", "paths"));
    // The engine saw only the empty-list inspect, so the call refused for its missing paths never
    // reached it.
    EXPECT_EQ(f.engine.inspected(), std::vector<std::vector<std::string>>{{}});

    // When the engine's queries fail, the replies are empty lists rather than errors.
    f.engine.fail_queries = true;
    EXPECT_EQ(f.call("list_drives", "{}")->value(), "[]");
    EXPECT_EQ(f.call("inspect", R"({"paths":["C:\\x"]})")->value(), "[]");

    // With no choice the reply is null. With no title, or a null one, the dialog gets "Choose a
    // folder".
    EXPECT_EQ(f.call("pick_folder", "{}")->value(), "null");
    EXPECT_EQ(f.call("pick_folder", R"({"title":null})")->value(), "null");
    f.host.folder_choice = "D:\\Chosen";
    EXPECT_EQ(f.call("pick_folder", R"({"title":"Choose the destination folder"})")->value(),
              R"("D:\\Chosen")");
    // A title of 5 is refused before any dialog opens. The check below finds five titles: three
    // from the folder calls above and two from pick_files.
    EXPECT_EQ(
        f.call("pick_folder", R"({"title":5})")->error(),
        invalid_args_error("pick_folder", "title", "invalid type: integer `5`, expected a string"));
    EXPECT_EQ(f.call("pick_files", "{}")->value(), "[]");
    f.host.files_choice = {"C:\\1", "C:\\2"};
    EXPECT_EQ(f.call("pick_files", "{}")->value(), R"(["C:\\1","C:\\2"])");
    EXPECT_EQ(f.host.dialog_titles(),
              (std::vector<std::string>{"Choose a folder", "Choose a folder",
                                        "Choose the destination folder", "Choose files",
                                        "Choose files"}));
}

TEST(Dispatch, OpenPathRevealsThroughTheShell) {
    CoreFixture f;
    EXPECT_EQ(f.call("open_path", R"({"path":"C:\\x y","select":true})")->value(), "null");
    EXPECT_EQ(f.shell.reveals(), (std::vector<FakeShell::Reveal>{{"C:\\x y", true}}));
    EXPECT_EQ(f.call("open_path", R"({"path":"C:\\x","select":"yes"})")->error(),
              invalid_args_error("open_path", "select",
                                 "invalid type: string \"yes\", expected a boolean"));
    // The reveal list still holds one entry, so the call refused for its "yes" never reached the
    // shell.
    EXPECT_EQ(f.shell.reveals().size(), 1u);
}

} // namespace
} // namespace kestrin::testing
