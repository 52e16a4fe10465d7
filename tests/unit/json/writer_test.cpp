/*
 * Checks Writer, which emits JSON as it is called. key() names the next value, the begin and end
 * calls open and close containers, calls chain, and take() returns the text. The expected strings
 * pin the Pretty and Compact layouts, the escaping done by append_quoted, and write() for generic
 * values in declared or sorted key order, including values embedded into a stream with raw().
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace kestrin::json {
namespace {

// A record in the shape of the settings file, streamed in declared order.
void settings_like(Writer& w, const std::vector<std::string>& recent) {
    // The same call sequence is used for both layouts, and recent may be empty.
    w.begin_object();
    w.key("takeover").boolean(true);
    w.key("conflict").string("ask");
    w.key("threads").u64(0);
    w.key("recent").begin_array();
    for (const std::string& r : recent) {
        w.string(r);
    }
    w.end_array();
    w.key("last_version").string("");
    w.end_object();
}

TEST(Writer, PrettyLayout) {
    Writer empty_recent(Style::Pretty);
    settings_like(empty_recent, {});
    // Pretty indents two spaces per level, puts ": " after a key and ends each non-last line with
    // a comma. An empty container stays [] on its key's line.
    EXPECT_EQ(empty_recent.take(), "{\n"
                                   "  \"takeover\": true,\n"
                                   "  \"conflict\": \"ask\",\n"
                                   "  \"threads\": 0,\n"
                                   "  \"recent\": [],\n"
                                   "  \"last_version\": \"\"\n"
                                   "}");

    Writer two(Style::Pretty);
    settings_like(two, {"C:\\a", "D:\\b"});
    EXPECT_EQ(two.take(), "{\n"
                          "  \"takeover\": true,\n"
                          "  \"conflict\": \"ask\",\n"
                          "  \"threads\": 0,\n"
                          "  \"recent\": [\n"
                          "    \"C:\\\\a\",\n"
                          "    \"D:\\\\b\"\n"
                          "  ],\n"
                          "  \"last_version\": \"\"\n"
                          "}");

    // A history-like list: objects inside an array, then the empty list.
    Writer list(Style::Pretty);
    list.begin_array();
    for (int i = 0; i < 2; ++i) {
        // key() returns the writer, so a value call can follow it directly.
        list.begin_object().key("time").u64(1700000000u + static_cast<unsigned>(i));
        list.key("secs").f64(3.0).key("note").begin_object().end_object().end_object();
    }
    list.end_array();
    EXPECT_EQ(list.take(), "[\n"
                           "  {\n"
                           "    \"time\": 1700000000,\n"
                           "    \"secs\": 3.0,\n"
                           "    \"note\": {}\n"
                           "  },\n"
                           "  {\n"
                           "    \"time\": 1700000001,\n"
                           "    \"secs\": 3.0,\n"
                           "    \"note\": {}\n"
                           "  }\n"
                           "]");

    Writer none(Style::Pretty);
    none.begin_array().end_array();
    EXPECT_EQ(none.take(), "[]");

    Writer nested(Style::Pretty);
    // An empty inner array stays on one line, while a non-empty one opens its own indented block.
    nested.begin_array().begin_array().end_array().begin_array().i64(-1).end_array().end_array();
    EXPECT_EQ(nested.take(), "[\n  [],\n  [\n    -1\n  ]\n]");
}

TEST(Writer, CompactLayout) {
    Writer w;
    settings_like(w, {"C:\\a", "D:\\b"});
    EXPECT_EQ(w.take(), "{\"takeover\":true,\"conflict\":\"ask\",\"threads\":0,"
                        "\"recent\":[\"C:\\\\a\",\"D:\\\\b\"],\"last_version\":\"\"}");

    Writer scalars;
    // Compact puts no spaces anywhere. NaN becomes null, the largest u64 prints in full, and f32
    // uses float digits.
    scalars.begin_array().null().boolean(false).u64(18446744073709551615u).i64(-9);
    scalars.f64(-1.0).f64(std::numeric_limits<double>::quiet_NaN()).f32(0.1f).f32(5e-7f);
    scalars.string("x").begin_object().end_object().end_array();
    EXPECT_EQ(scalars.take(), "[null,false,18446744073709551615,-9,-1.0,null,0.1,5e-7,\"x\",{}]");

    Writer top;
    // A lone scalar is a complete document.
    top.f64(1e16);
    EXPECT_EQ(top.take(), "1e+16");
}

TEST(Writer, StringEscapes) {
    const std::string text = std::string("q\"b\\s/\b\f\n\r\t") + '\x01' + '\x1f' + '\x7f' +
                             std::string(1, '\0') + "\xC3\xA4\xF0\x9F\x98\x80";
    std::string out;
    append_quoted(out, text);
    EXPECT_EQ(out,
              "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000\xC3\xA4\xF0\x9F\x98\x80\"");
    const auto back = parse(out);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back->as_string(), text);

    Writer w(Style::Pretty);
    w.begin_object().key("a\"\n").string("\x0b").end_object();
    EXPECT_EQ(w.take(), "{\n  \"a\\\"\\n\": \"\\u000b\"\n}");
}

TEST(Writer, GenericValuesInDeclaredOrSortedOrder) {
    const auto v = parse("{\"verify\":false,\"auto_close\":true,\"Zed\":1,\"\xC3\xA9\":2,"
                         "\"recent\":[{\"b\":1,\"a\":2}],\"autostart\":true,\"a\":{}}");
    ASSERT_TRUE(v.has_value());
    // Sorted compares bytes at every level, including objects inside arrays. Upper case therefore
    // sorts before lower case, and the key whose first byte is above 0x7F comes last.
    EXPECT_EQ(write(*v, Style::Compact, KeyOrder::Declared),
              "{\"verify\":false,\"auto_close\":true,\"Zed\":1,\"\xC3\xA9\":2,"
              "\"recent\":[{\"b\":1,\"a\":2}],\"autostart\":true,\"a\":{}}");
    // Byte order at every level: upper case before lower case, non-ASCII last.
    EXPECT_EQ(write(*v, Style::Compact, KeyOrder::Sorted),
              "{\"Zed\":1,\"a\":{},\"auto_close\":true,\"autostart\":true,"
              "\"recent\":[{\"a\":2,\"b\":1}],\"verify\":false,\"\xC3\xA9\":2}");
    EXPECT_EQ(write(*v, Style::Pretty, KeyOrder::Sorted), "{\n"
                                                          "  \"Zed\": 1,\n"
                                                          "  \"a\": {},\n"
                                                          "  \"auto_close\": true,\n"
                                                          "  \"autostart\": true,\n"
                                                          "  \"recent\": [\n"
                                                          "    {\n"
                                                          "      \"a\": 2,\n"
                                                          "      \"b\": 1\n"
                                                          "    }\n"
                                                          "  ],\n"
                                                          "  \"verify\": false,\n"
                                                          "  \"\xC3\xA9\": 2\n"
                                                          "}");

    // Sorting is stable: duplicates keep their order.
    const auto dup = parse("{\"b\":1,\"a\":0,\"b\":2}");
    // The sort is stable: the two b members keep their relative order.
    EXPECT_EQ(write(*dup, Style::Compact, KeyOrder::Sorted), "{\"a\":0,\"b\":1,\"b\":2}");

    // A generic value inside a streamed record takes the writer's style and depth.
    Writer w(Style::Pretty);
    // raw() writes a generic value at the writer's current depth and style.
    w.begin_array().raw(*parse("{\"b\":[1],\"a\":null}"), KeyOrder::Sorted).end_array();
    EXPECT_EQ(w.take(), "[\n  {\n    \"a\": null,\n    \"b\": [\n      1\n    ]\n  }\n]");
}

TEST(Writer, RoundTrips) {
    // Each text is already compact, so write must give it back exactly: duplicate keys, -0, 1e400
    // and the 30-digit integer come back as written. The pretty form only needs to read back
    // equal.
    const char* texts[] = {
        "{\"a\":[1,-2.5e-7,\"x\\u0001\",true,false,null,{}],\"b\":{\"c\":[[]]},\"a\":0}",
        "[]",
        "\"\\\\?\\\\C:\\\\\"",
        "[1e400,-0,123456789012345678901234567890]",
    };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const auto v = parse(t);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(write(*v), t); // compact text of a compact document is the same text
        const auto pretty = parse(write(*v, Style::Pretty));
        ASSERT_TRUE(pretty.has_value());
        EXPECT_EQ(*pretty, *v);
    }
}

} // namespace
} // namespace kestrin::json
