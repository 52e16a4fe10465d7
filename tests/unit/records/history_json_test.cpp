/*
 * Tests the reader and writer for transfer history, a JSON array of entries. Each entry may be an
 * object keyed by member name or an eleven-element array in the same member order, and the two
 * forms may be mixed in one list. The reader refuses missing, repeated or wrongly typed members
 * and names the offending key in its error. The writer emits a fixed key order in pretty or
 * compact style, and its output must parse back to equal entries. entry_with derives one-member
 * variants of the kEntry text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "records/history_json.hpp"

namespace kestrin {
namespace {

// This is one valid object-form entry that matches sample_entry field for field. Tests use kEntry
// + 1 to drop its opening brace so extra members can be put in front.
const char* const kEntry =
    R"({"time":1700000000,"op":"copy","title":"Photos","dest":"D:\\Backup","bytes":1024,)"
    R"("files":3,"failed":0,"secs":2.5,"speed":409.6,"peak":800.0,"result":"done"})";

HistoryEntry sample_entry() {
    return HistoryEntry{1700000000, "copy", "Photos", "D:\\Backup", 1024,  3,
                        0,          2.5,    409.6,    800.0,        "done"};
}

// The sample entry with one member's value text replaced (or the member dropped).
std::string entry_with(std::string_view key, std::optional<std::string_view> value) {
    // The key is located by its quoted form plus a colon, so it must occur in kEntry and only
    // once. Without that, find would return npos or hit the wrong member.
    std::string text = kEntry;
    const std::string needle = "\"" + std::string(key) + "\":";
    const std::size_t at = text.find(needle);
    std::size_t end = text.find_first_of(",}", at + needle.size());
    // For a string value the end moves to just past the closing quote. This keeps a comma or brace
    // inside the string from cutting the value short, and leaves text[end] on the following ',' or
    // '}'.
    if (text[at + needle.size()] == '"') {
        end = text.find('"', at + needle.size() + 1) + 1;
    }
    if (value) {
        text.replace(at + needle.size(), end - at - needle.size(), *value);
    } else {
        // Dropping the last member erases from the comma before it up to, but not including, the
        // '}'. For example, dropping result leaves ...800.0}. Any other member is erased together
        // with its trailing comma.
        const bool last = text[end] == '}';
        text.erase(last ? at - 1 : at, last ? end - at + 1 : end - at + 1);
    }
    return text;
}

TEST(HistoryReader, AcceptedTexts) {
    struct Case {
        std::string name;
        std::string text;
        History expected;
    };
    HistoryEntry three_secs = sample_entry();
    // An integer 3 in secs must read as the double 3.0.
    three_secs.secs = 3.0;
    const Case cases[] = {
        {"empty list", "[]", {}},
        {"one entry", std::string("[") + kEntry + "]", {sample_entry()}},
        {"integer secs", "[" + entry_with("secs", "3") + "]", {three_secs}},
        {"extra key ignored",
         std::string("[") + R"({"note":{"x":[1]},)" + (kEntry + 1) + "]",
         {sample_entry()}},
        {"key repeated only inside an unknown key's value",
         std::string("[") + R"({"note":{"x":1,"x":2},)" + (kEntry + 1) + "]",
         {sample_entry()}},
        {"free op and result texts",
         "[" + entry_with("op", R"("sideways")") + "," +
             entry_with("result", R"("whatever it says")") + "]",
         {[] {
              // op and result are free text here: the reader does not check them against the
              // operation or status names.
              HistoryEntry e = sample_entry();
              e.op = "sideways";
              return e;
          }(),
          [] {
              HistoryEntry e = sample_entry();
              e.result = "whatever it says";
              return e;
          }()}},
        {"number forms", "[" + entry_with("bytes", "18446744073709551615") + "]", {[] {
             // bytes accepts the full unsigned 64-bit range, up to 18446744073709551615.
             HistoryEntry e = sample_entry();
             e.bytes = std::numeric_limits<std::uint64_t>::max();
             return e;
         }()}},
        {"tiny double reads as zero", "[" + entry_with("peak", "1e-400") + "]", {[] {
             // A literal too small for a double, such as 1e-400, reads as 0.0 instead of being
             // refused.
             HistoryEntry e = sample_entry();
             e.peak = 0.0;
             return e;
         }()}},
        {"big integer as a double", "[" + entry_with("secs", "18446744073709551616") + "]", {[] {
             // 2^64 overflows bytes, but in secs it is a valid double.
             HistoryEntry e = sample_entry();
             e.secs = 18446744073709551616.0;
             return e;
         }()}},
        {"negative exponent double", "[" + entry_with("speed", "-2.5E-3") + "]", {[] {
             HistoryEntry e = sample_entry();
             e.speed = -2.5e-3;
             return e;
         }()}},
        {"array form",
         R"([[1700000000,"copy","Photos","D:\\Backup",1024,3,0,2.5,409.6,800.0,"done"]])",
         {sample_entry()}},
        {"two entries, mixed forms",
         std::string("[") + kEntry + R"(,[1,"move","a","b",0,0,1,0,0,0,"failed"]])",
         {sample_entry(), HistoryEntry{1, "move", "a", "b", 0, 0, 1, 0, 0, 0, "failed"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.text);
        const ReadResult<History> r = parse_history(c.text);
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(*r.value, c.expected);
    }
}

TEST(HistoryReader, RefusedTexts) {
    // The reader refuses: a non-array top level or a bare entry; any missing member; bytes given
    // as a fraction, as a negative (even -0), in exponent form, as 2^64 or as a string; null or
    // wrongly typed values; invalid UTF-8; doubles overflowing to infinity, and NaN; any member
    // written twice, known or unknown; list items that are not entries; arrays of ten, twelve or
    // zero items; and trailing commas or text.
    const std::string cases[] = {
        "{}",
        std::string(kEntry),
        "null",
        "[" + entry_with("peak", std::nullopt) + "]",
        "[" + entry_with("time", std::nullopt) + "]",
        "[" + entry_with("result", std::nullopt) + "]",
        "[" + entry_with("bytes", "1.5") + "]",
        "[" + entry_with("bytes", "-1") + "]",
        "[" + entry_with("bytes", "-0") + "]",
        "[" + entry_with("bytes", "1e2") + "]",
        "[" + entry_with("bytes", "18446744073709551616") + "]",
        "[" + entry_with("bytes", R"("1")") + "]",
        "[" + entry_with("time", "null") + "]",
        "[" + entry_with("failed", "true") + "]",
        "[" + entry_with("title", "null") + "]",
        "[" + entry_with("op", "1") + "]",
        "[" + entry_with("dest", "[]") + "]",
        "[" + entry_with("result", "\"\xff\"") + "]",
        "[" + entry_with("secs", "null") + "]",
        "[" + entry_with("secs", R"("2.5")") + "]",
        "[" + entry_with("speed", "1e400") + "]",
        "[" + entry_with("peak", "-1e309") + "]",
        "[" + entry_with("secs", "NaN") + "]",
        std::string("[") + R"({"time":1,)" + (kEntry + 1) + "]",
        std::string("[") + R"({"note":1,"note":2,)" + (kEntry + 1) + "]",
        std::string("[") + kEntry + ",null]",
        std::string("[") + kEntry + ",\"entry\"]",
        std::string("[") + kEntry + ",3]",
        std::string("[") + kEntry + "," + entry_with("peak", std::nullopt) + "]",
        R"([[1700000000,"copy","Photos","D:\\Backup",1024,3,0,2.5,409.6,800.0]])",
        R"([[1700000000,"copy","Photos","D:\\Backup",1024,3,0,2.5,409.6,800.0,"done",1]])",
        R"([[]])",
        std::string("[") + kEntry + "],",
        std::string("[") + kEntry + ",]",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const ReadResult<History> r = parse_history(text);
        EXPECT_FALSE(r);
        EXPECT_FALSE(r.error.empty());
    }
}

// Errors must name the key that was missing or repeated, including an unknown key such as note.
TEST(HistoryReader, MessagesNameTheKey) {
    EXPECT_NE(parse_history("[" + entry_with("peak", std::nullopt) + "]").error.find("peak"),
              std::string::npos);
    const std::string twice = std::string("[") + R"({"time":1,)" + (kEntry + 1) + "]";
    EXPECT_NE(parse_history(twice).error.find("time"), std::string::npos);
    const std::string note_twice = std::string("[") + R"({"note":1,"note":2,)" + (kEntry + 1) + "]";
    EXPECT_NE(parse_history(note_twice).error.find("note"), std::string::npos);
}

// Pretty style indents by two spaces, puts ": " after each key, writes whole doubles with a
// trailing .0 (800.0), keeps the backslash escaped and ends without a newline.
TEST(HistoryWriter, FileFormOfOneEntry) {
    EXPECT_EQ(history_json({sample_entry()}, json::Style::Pretty),
              "[\n"
              "  {\n"
              "    \"time\": 1700000000,\n"
              "    \"op\": \"copy\",\n"
              "    \"title\": \"Photos\",\n"
              "    \"dest\": \"D:\\\\Backup\",\n"
              "    \"bytes\": 1024,\n"
              "    \"files\": 3,\n"
              "    \"failed\": 0,\n"
              "    \"secs\": 2.5,\n"
              "    \"speed\": 409.6,\n"
              "    \"peak\": 800.0,\n"
              "    \"result\": \"done\"\n"
              "  }\n"
              "]");
}

// An empty history is written as [] in both styles. Very large and very small doubles use exponent
// form without padding zeros: 1e16 becomes 1e+16 and 2.5e-6 stays 2.5e-6. The pretty text must
// parse back to the same two entries.
TEST(HistoryWriter, EmptyTwoEntriesAndCompactForms) {
    EXPECT_EQ(history_json({}, json::Style::Pretty), "[]");
    EXPECT_EQ(history_json({}, json::Style::Compact), "[]");
    HistoryEntry second{5, "move", "a + 2 more", "E:\\", 0, 4, 1, 1e16, 2.5e-6, 1.0, "failed"};
    const std::string pretty = history_json({sample_entry(), second}, json::Style::Pretty);
    EXPECT_NE(pretty.find("    \"result\": \"done\"\n  },\n  {\n    \"time\": 5,\n"),
              std::string::npos)
        << pretty;
    EXPECT_NE(pretty.find("\"secs\": 1e+16,\n    \"speed\": 2.5e-6,\n    \"peak\": 1.0,"),
              std::string::npos)
        << pretty;
    EXPECT_EQ(history_json({second}, json::Style::Compact),
              R"([{"time":5,"op":"move","title":"a + 2 more","dest":"E:\\","bytes":0,"files":4,)"
              R"("failed":1,"secs":1e+16,"speed":2.5e-6,"peak":1.0,"result":"failed"}])");
    const ReadResult<History> back = parse_history(pretty);
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(*back.value, (History{sample_entry(), second}));
}

TEST(HistoryWriter, FiguresThatAreNotFiniteAreWrittenAsZero) {
    HistoryEntry e = sample_entry();
    // NaN and both infinities are written as 0.0. The reader refuses NaN and overflowing literals,
    // so this keeps a written file readable.
    e.secs = std::numeric_limits<double>::quiet_NaN();
    e.speed = std::numeric_limits<double>::infinity();
    e.peak = -std::numeric_limits<double>::infinity();
    const std::string text = history_json({e}, json::Style::Compact);
    EXPECT_NE(text.find(R"("secs":0.0,"speed":0.0,"peak":0.0,)"), std::string::npos) << text;
    const ReadResult<History> back = parse_history(text);
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(back.value->front().secs, 0.0);
    EXPECT_EQ(back.value->front().peak, 0.0);
}

} // namespace
} // namespace kestrin
