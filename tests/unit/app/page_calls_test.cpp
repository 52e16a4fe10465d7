// Calls as the page channel delivers them: untrusted text in, exactly one answer out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/page_calls.hpp"
#include "unit/app/app_fakes.hpp"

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

} // namespace
} // namespace kestrin::testing
