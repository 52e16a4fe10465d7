/*
 * Tests reading and writing the settings record. parse_settings reads file text: either an object
 * holding any subset of the known keys, or an array giving values by position. Missing keys keep
 * their defaults, and duplicates, wrong types, bad UTF-8, trailing text and nesting past the depth
 * limit are refused. settings_from_value and read_settings_arg read an already parsed value, and
 * the caller chooses whether duplicate keys are refused or the last one wins. settings_json writes
 * the file form in record order, settings_to_value builds a generic value, and each written form
 * must read back to an equal record.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "records/settings_json.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace kestrin {
namespace {

// Builds the given number of opening brackets followed by as many closing ones; for example, 2
// gives [[]]. Used to probe the nesting limit.
std::string nested_arrays(int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']');
}

TEST(SettingsReader, AcceptedTexts) {
    struct Case {
        std::string name;
        std::string text;
        std::function<void(Settings&)> expect; // turns the defaults into the expected record
    };
    // The reader accepts: threads up to 2^32-1, where 0 equals the default; conflict as a name or
    // a single-member object; unknown keys whatever they hold, including repeated inner keys and
    // invalid UTF-8, as long as the unknown key itself appears once; a short array, which fills
    // only the leading fields ([false] sets takeover); surrounding space, tab, CR and LF; and ten
    // recent folders, duplicates and case variants kept.
    const Case cases[] = {
        {"empty object", "{}", [](Settings&) {}},
        {"empty array", "[]", [](Settings&) {}},
        {"only threads", R"({"threads":4})", [](Settings& s) { s.threads = 4; }},
        {"threads bounds", R"({"threads":4294967295})",
         [](Settings& s) { s.threads = 4294967295u; }},
        {"threads zero", R"({"threads":0})", [](Settings&) {}},
        {"conflict object form", R"({"conflict":{"skip":null}})",
         [](Settings& s) { s.conflict = Conflict::skip; }},
        {"conflict name", R"({"conflict":"newer"})",
         [](Settings& s) { s.conflict = Conflict::newer; }},
        {"unknown keys with nested values skipped", R"({"sound":false,"x":{"a":[1,{"b":null}]},
          "y":[[],{}],"verify":true})",
         [](Settings& s) {
             s.sound = false;
             s.verify = true;
         }},
        {"keys repeated only inside skipped values",
         R"({"x":{"a":1,"a":2},"y":{"a":3},"takeover":false})",
         [](Settings& s) { s.takeover = false; }},
        {"invalid UTF-8 inside a skipped value", "{\"x\":\"\xff\xfe\",\"autostart\":false}",
         [](Settings& s) { s.autostart = false; }},
        {"array holding only false", "[false]", [](Settings& s) { s.takeover = false; }},
        {"full array form",
         R"([false,false,false,"rename",true,false,false,false,7,["D:\\x"],"1.0.0"])",
         [](Settings& s) {
             // Array positions follow the file form's key order: takeover, context_menu,
             // autostart, conflict, verify, queue_same_drive, auto_close, sound, threads, recent,
             // last_version.
             s = Settings{false, false, false, Conflict::rename, true,   false,
                          false, false, 7,     {"D:\\x"},        "1.0.0"};
         }},
        {"ten recent folders", R"({"recent":["a","b","c","d","e","f","g","h","A","a"]})",
         [](Settings& s) { s.recent = {"a", "b", "c", "d", "e", "f", "g", "h", "A", "a"}; }},
        {"white space around and after", " \t\r\n{\"verify\" : true}\r\n  \t",
         [](Settings& s) { s.verify = true; }},
        {"every key", R"({"last_version":"1.1.0","recent":["C:\\Backup","D:\\Zoë ✓"],
          "threads":16,"sound":false,"auto_close":false,"queue_same_drive":false,
          "verify":true,"conflict":"overwrite","autostart":false,"context_menu":false,
          "takeover":false})",
         [](Settings& s) {
             s = Settings{false, false, false, Conflict::overwrite,         true,   false,
                          false, false, 16,    {"C:\\Backup", "D:\\Zoë ✓"}, "1.1.0"};
         }},
        {"depth 127 inside an unknown key", "{\"deep\":" + nested_arrays(126) + ",\"sound\":false}",
         [](Settings& s) { s.sound = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult<Settings> r = parse_settings(c.text);
        ASSERT_TRUE(r) << r.error;
        Settings expected;
        c.expect(expected);
        EXPECT_EQ(*r.value, expected);
    }
}

TEST(SettingsReader, RefusedTexts) {
    // The reader refuses: flags given as numbers, strings or null; bad conflict forms; threads as
    // 4.0 or 4e0, negative (even -0), 2^32 or above, a string or null; recent unless it is an
    // array of strings; last_version unless it is a string; any key written twice; invalid UTF-8
    // or a lone surrogate; a non-container top level or blank text; twelve positions; trailing
    // text or commas; single quotes; comments; NaN; a raw tab in a string; UTF-16; 128 levels of
    // nesting; and trailing non-JSON whitespace.
    const std::string cases[] = {
        R"({"verify":1})",
        R"({"verify":"true"})",
        R"({"verify":null})",
        R"({"conflict":"Ask"})",
        R"({"conflict":{"skip":null,"ask":null}})",
        R"({"conflict":{"skip":true}})",
        R"({"conflict":null})",
        R"({"conflict":2})",
        R"({"threads":4.0})",
        R"({"threads":4e0})",
        R"({"threads":-1})",
        R"({"threads":-0})",
        R"({"threads":4294967296})",
        R"({"threads":18446744073709551616})",
        R"({"threads":"4"})",
        R"({"threads":null})",
        R"({"recent":null})",
        R"({"recent":"C:\\"})",
        R"({"recent":["a",1]})",
        R"({"recent":["a",null]})",
        R"({"last_version":null})",
        R"({"last_version":1})",
        R"({"sound":true,"sound":true})",
        R"({"sound":true,"x":0,"sound":false})",
        R"({"x":1,"x":"two","takeover":false})", // an unknown key written twice as well
        "{\"last_version\":\"\xff\"}",
        "{\"recent\":[\"\xc3\"]}",
        R"({"last_version":"\ud800"})",
        "{\"\xff\":1}",
        R"("settings")",
        "1",
        "true",
        "null",
        "",
        "   ",
        R"([true,true,true,"ask",false,true,true,true,0,[],"",0])",
        R"([1])",
        R"({"verify":true} {})",
        R"({"verify":true},)",
        R"({"verify":true,})",
        R"([false,])",
        R"({'verify':true})",
        R"({"verify":true /* note */})",
        R"({"threads":NaN})",
        "{\"last_version\":\"a\tb\"}",
        "\xEF\xBB\xBF{}", // a second byte-order mark (the first is skipped before parsing)
        std::string("\xFF\xFE{\0}\0", 6), // UTF-16
        "{\"x\":" + nested_arrays(127) + "}",
        "{\"verify\":true}\x0b",
        "{\"verify\":true}\xc2\xa0",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const ReadResult<Settings> r = parse_settings(text);
        EXPECT_FALSE(r);
        EXPECT_FALSE(r.error.empty());
    }
}

TEST(SettingsReader, MessagesNameWhatWentWrong) {
    EXPECT_NE(parse_settings(R"({"sound":true,"sound":true})").error.find("sound"),
              std::string::npos);
    // As a command argument an over-long array is refused with its element count.
    const json::Value twelve =
        *json::parse(R"([true,true,true,"ask",false,true,true,true,0,[],"",0])");
    // With last_wins the twelve-item array still fails, and the error must cite the count 12. The
    // message for a top-level null must name null.
    const ReadResult<Settings> r = settings_from_value(twelve, DuplicateKeys::last_wins);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error.find("12"), std::string::npos) << r.error;
    EXPECT_NE(parse_settings("null").error.find("null"), std::string::npos);
}

TEST(SettingsReader, CommandArgumentKeepsTheLastOfDuplicates) {
    json::Value v = json::Value::object();
    v.add("sound", json::Value::string("not a flag"));
    v.add("sound", json::Value::boolean(false));
    // The argument reader keeps the last duplicate, so the earlier string value never raises a
    // type error. The same value is refused under DuplicateKeys::refuse.
    const ReadResult<Settings> last = read_settings_arg(v);
    ASSERT_TRUE(last) << last.error;
    EXPECT_FALSE(last.value->sound);
    EXPECT_FALSE(settings_from_value(v, DuplicateKeys::refuse));

    // Only the keys sent count: the rest take the defaults, not earlier values.
    const ReadResult<Settings> only = read_settings_arg(*json::parse(R"({"takeover":false})"));
    ASSERT_TRUE(only);
    Settings expected;
    expected.takeover = false;
    EXPECT_EQ(*only.value, expected);
}

TEST(SettingsWriter, DefaultFileForm) {
    // The file form lists keys in record order, not alphabetically. By default every flag is true
    // except verify, conflict is ask, threads is 0, and recent and last_version are empty.
    EXPECT_EQ(settings_json(Settings{}, json::Style::Pretty), "{\n"
                                                              "  \"takeover\": true,\n"
                                                              "  \"context_menu\": true,\n"
                                                              "  \"autostart\": true,\n"
                                                              "  \"conflict\": \"ask\",\n"
                                                              "  \"verify\": false,\n"
                                                              "  \"queue_same_drive\": true,\n"
                                                              "  \"auto_close\": true,\n"
                                                              "  \"sound\": true,\n"
                                                              "  \"threads\": 0,\n"
                                                              "  \"recent\": [],\n"
                                                              "  \"last_version\": \"\"\n"
                                                              "}");
}

TEST(SettingsWriter, RecentFoldersAndEscapesInTheFileForm) {
    Settings s;
    s.conflict = Conflict::skip;
    s.recent = {"C:\\Backup", "D:\\Zoë \"new\"\t/x"};
    s.last_version = "1.1.1";
    s.threads = 12;
    // An empty recent list stays inline as [], while a filled one puts each folder on its own line
    // at four spaces. Quotes, backslashes and the tab are escaped, while '/' and ü are not. The
    // text must parse back to an equal record.
    EXPECT_EQ(settings_json(s, json::Style::Pretty), "{\n"
                                                     "  \"takeover\": true,\n"
                                                     "  \"context_menu\": true,\n"
                                                     "  \"autostart\": true,\n"
                                                     "  \"conflict\": \"skip\",\n"
                                                     "  \"verify\": false,\n"
                                                     "  \"queue_same_drive\": true,\n"
                                                     "  \"auto_close\": true,\n"
                                                     "  \"sound\": true,\n"
                                                     "  \"threads\": 12,\n"
                                                     "  \"recent\": [\n"
                                                     "    \"C:\\\\Backup\",\n"
                                                     "    \"D:\\\\Zoë \\\"new\\\"\\t/x\"\n"
                                                     "  ],\n"
                                                     "  \"last_version\": \"1.1.1\"\n"
                                                     "}");
    const ReadResult<Settings> back = parse_settings(settings_json(s, json::Style::Pretty));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back.value, s);
}

TEST(SettingsWriter, CompactFormAndGenericValue) {
    Settings s;
    s.conflict = Conflict::newer;
    s.recent = {"E:\\"};
    EXPECT_EQ(settings_json(s, json::Style::Compact),
              R"({"takeover":true,"context_menu":true,"autostart":true,"conflict":"newer",)"
              R"("verify":false,"queue_same_drive":true,"auto_close":true,"sound":true,)"
              R"("threads":0,"recent":["E:\\"],"last_version":""})");
    // json::write emits the generic value with its keys in alphabetical order, so its text differs
    // from settings_json's record-ordered form even for the same record.
    EXPECT_EQ(json::write(settings_to_value(Settings{})),
              R"({"auto_close":true,"autostart":true,"conflict":"ask","context_menu":true,)"
              R"("last_version":"","queue_same_drive":true,"recent":[],"sound":true,)"
              R"("takeover":true,"threads":0,"verify":false})");
    // The generic value reads back as the same record.
    const ReadResult<Settings> back =
        settings_from_value(settings_to_value(s), DuplicateKeys::refuse);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back.value, s);
}

} // namespace
} // namespace kestrin
