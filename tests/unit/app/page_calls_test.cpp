// Calls as the page channel delivers them: untrusted text in, exactly one answer out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/events.hpp"
#include "app/page_calls.hpp"
#include "unit/app/app_fakes.hpp"
#include "util/utf.hpp"

namespace kestrin::testing {
namespace {

struct Answer {
    int count = 0;
    bool ok = false;
    std::string text;
};

Answer page_call(CoreFixture& f, const std::string& name, const std::string& body) {
    Answer a;
    dispatch_page_call(f.core, name, body, [&a](bool ok, std::string text) {
        ++a.count;
        a.ok = ok;
        a.text = std::move(text);
    });
    return a;
}

TEST(PageCalls, UntrustedBodiesAndNamesGetOneAnswerAndChangeNothing) {
    struct Case {
        const char* name;
        const char* body;
        bool ok;
        const char* text; // the whole answer, or a part of an error
    };
    const std::vector<Case> cases = {
        {"clear_finished", "", true, "null"}, // no body: no arguments
        {"clear_finished", "{}", true, "null"},
        {"set_after", "{\"action\": ", false, "invalid args `args` for command `set_after`"},
        {"set_after", "{\"action\":\"sleep\"} x", false, "set_after"},
        {"set_after", "[1,2]", false, "command set_after missing required key action"},
        {"set_after", "{\"action\":7}", false, "invalid args `action` for command `set_after`"},
        {"no_such_command", "{}", false, "command no_such_command not found"},
        {"Bootstrap", "{}", false, "command Bootstrap not found"},
        {"start_transfer", "{\"sources\":\"C:\\\\x\",\"dest\":\"D:\\\\\",\"op\":\"copy\"}", false,
         "invalid args `sources`"},
    };
    for (const Case& c : cases) {
        CoreFixture f;
        const Answer a = page_call(f, c.name, c.body);
        SCOPED_TRACE(std::string(c.name) + " " + c.body);
        EXPECT_EQ(a.count, 1);
        EXPECT_EQ(a.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(a.text, c.text);
        } else {
            EXPECT_NE(a.text.find(c.text), std::string::npos) << a.text;
        }
        std::lock_guard lock(f.core.after_lock);
        EXPECT_EQ(f.core.after, "none");
        EXPECT_TRUE(f.listed_ids().empty());
    }
}

TEST(PageCalls, AnAcceptedCallReachesItsBody) {
    CoreFixture f;
    const Answer a = page_call(f, "set_after", "{\"action\":\"sleep\",\"extra\":1}");
    EXPECT_EQ(a.count, 1);
    EXPECT_TRUE(a.ok);
    std::lock_guard lock(f.core.after_lock);
    EXPECT_EQ(f.core.after, "sleep");
}

// Windows allows names with unpaired surrogates; the program keeps them as WTF-8 so that they
// round-trip, but the page reads UTF-8 only and gets U+FFFD in their place.
TEST(PageCalls, AnswersCarryNamesWithUnpairedSurrogatesAsReplacementCharacters) {
    const std::string lone = "name\xED\xA0\x80.txt"; // U+D800 alone, as WTF-8
    const std::string shown = "name\xEF\xBF\xBD.txt";
    struct Case {
        const char* name;
        std::function<void(CoreFixture&)> arrange;
        bool ok;
        bool whole; // `expected` is the whole answer, not a part of it
        std::string expected;
    };
    const Case cases[] = {
        {"pick_files",
         [&](CoreFixture& f) {
             f.host.files_choice = {lone, "plain"};
         },
         true, true, "[\"" + shown + "\",\"plain\"]"},
        {"pick_folder", [&](CoreFixture& f) { f.host.folder_choice = lone; }, true, true,
         "\"" + shown + "\""},
        {"clipboard_sources", [&](CoreFixture& f) { f.host.clipboard = {lone}; }, true, true,
         "[\"" + shown + "\"]"},
        // Held-back events reach the page inside the start-up reply.
        {"bootstrap",
         [&](CoreFixture& f) {
             json::Value files = json::Value::array();
             files.push_back(json::Value::string(lone));
             json::Value pick = json::Value::object();
             pick.add("files", std::move(files));
             emit_intent(f.core, "pick", std::move(pick));
         },
         true, false, "\"intents\":[[\"pick\",{\"files\":[\"" + shown + "\"]}]]"},
        {"history",
         [&](CoreFixture& f) {
             HistoryEntry entry;
             entry.title = lone;
             entry.dest = lone;
             std::lock_guard lock(f.core.history_lock);
             f.core.history.push_back(entry);
         },
         true, false, "\"title\":\"" + shown + "\""},
        // Error texts too: an unknown command's name comes back in its error.
        {"unknown\xED\xB0\x80", [](CoreFixture&) {}, false, false, "unknown\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreFixture f;
        c.arrange(f);
        const Answer a = page_call(f, c.name, "{}");
        EXPECT_EQ(a.count, 1);
        EXPECT_EQ(a.ok, c.ok) << a.text;
        EXPECT_TRUE(is_valid_utf8(a.text)) << a.text;
        if (c.whole) {
            EXPECT_EQ(a.text, c.expected);
        } else {
            EXPECT_NE(a.text.find(c.expected), std::string::npos) << a.text;
        }
    }
}

} // namespace
} // namespace kestrin::testing
