/*
 * Tests parse and parse_detailed against the JSON grammar. Fixed tables check what is accepted and
 * refused, and a refusal must carry a message and an offset within the input. Later tests check
 * the nesting limit, member order, string decoding and the lax string option. A random mutation
 * loop then requires every damaged text to either fail in bounds or to write out and read back
 * equal in both layouts.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace kestrin::json {
namespace {

// Wraps inner in the given number of arrays, so nested_arrays(2, "1") is [[1]]. The depth is
// levels, plus one if inner is itself a container.
std::string nested_arrays(int levels, std::string_view inner = "") {
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(levels), ']');
}

TEST(Reader, AcceptsTheGrammar) {
    // Each entry is a whole document. 123.456e789 is accepted though no double holds it, so a
    // number out of range is not a grammar error. Raw 0x7F is accepted because it lies above the
    // control bytes that must be escaped.
    const std::string_view texts[] = {
        "null",
        "true",
        "false",
        "0",
        "-0",
        "-0.0e+0",
        "1E5",
        "1e-5",
        "123.456e789",
        "\"\"",
        "\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u00e4\\uD83D\\uDE00\"",
        "[]",
        "{}",
        " \t\r\n[ 1 , 2 ]\r\n\t ",
        "{\"a\":{\"b\":[{}, [], null]}}",
        "{\"\":0}",
        "\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"",
        "[\"\\u0000\"]",
    };
    for (std::string_view t : texts) {
        SCOPED_TRACE(std::string(t));
        const ParseResult r = parse_detailed(t);
        EXPECT_TRUE(r.value.has_value()) << r.error.message;
    }
}

TEST(Reader, RefusesEverythingElse) {
    // The NBSP entry is split into two literals so that the 1 is not read into the hex escape. The
    // entries with a NUL inside give their length, since a plain literal would stop at the NUL.
    const std::string_view texts[] = {
        "",
        " ",
        "[1,]", // trailing comma
        "{\"a\":1,}",
        "[,1]",
        "[1,,2]",
        "{,}",
        "[1 2]",
        "{\"a\" 1}",
        "{\"a\":}",
        "{a:1}", // unquoted key
        "{1:1}",
        "['a']", // single quotes
        "\"a'",
        "// c\n1", // comments
        "/* c */ 1",
        "1 // c",
        "NaN",
        "Infinity",
        "-Infinity",
        "nan",
        "+1",
        "01",
        "-01",
        "1.",
        ".5",
        "1e",
        "1e+",
        "0x10",
        "- 1",
        "tru",
        "True",
        "nul",
        "nulll",
        "1 2", // trailing garbage
        "{} x",
        "[] ,",
        "\"a\" \"b\"",
        "1\f", // form feed is not white space
        "\v1",
        "\xC2\xA0"
        "1",              // nor is NBSP
        "\xEF\xBB\xBF{}", // the byte-order mark is the caller's job
        "\"unterminated",
        "\"a\\\"",
        "\"\\x\"", // unknown escape
        "\"\\u12\"",
        "\"\\u12G4\"",
        "\"\\U0041\"",
        "\"tab\there\"", // raw control characters
        "\"nl\nhere\"",
        std::string_view("\"nul\0\"", 6),
        "\"\x1F\"",
        "\"\\uD800\"", // lone surrogates
        "\"\\uDC00\"",
        "\"\\uD800x\"",
        "\"\\uD800\\u0041\"",
        "\"\\uDC00\\uD800\"",
        "\"\\uD800\\uD800\"",
        "\"\xFF\"", // bad UTF-8
        "\"\xC0\x80\"",
        "\"\xE0\x80\x80\"",
        "\"\xED\xA0\x80\"", // raw surrogate
        "\"\xF4\x90\x80\x80\"",
        "\"\xC3\"",
        "\"\x80\"",
        "{\"\xFF\":1}", // keys too
        "{\"\\uDFFF\":1}",
        "[",
        "]",
        "{",
        "{\"a\"",
        "{\"a\":1",
        "[1",
        std::string_view("1\0", 2),
    };
    for (std::string_view t : texts) {
        SCOPED_TRACE(std::string(t));
        // The offset may equal the size, as it must for truncated text such as [1.
        const ParseResult r = parse_detailed(t);
        EXPECT_FALSE(r.value.has_value());
        EXPECT_FALSE(r.error.message.empty());
        EXPECT_LE(r.error.offset, t.size());
    }
}

TEST(Reader, DepthLimitCountsTheTopLevel) {
    // 127 nested arrays is the deepest accepted, with or without a scalar inside. At 128 the parse
    // fails, as it does for any deeper input, closed or not.
    EXPECT_TRUE(parse(nested_arrays(127)).has_value());
    EXPECT_TRUE(parse(nested_arrays(127, "1")).has_value());
    EXPECT_FALSE(parse(nested_arrays(128)).has_value());
    EXPECT_FALSE(parse(nested_arrays(5000)).has_value());
    EXPECT_FALSE(parse(std::string(200000, '[')).has_value());

    // Inside an object's member: the object is level 1.
    EXPECT_TRUE(parse("{\"unknown\":" + nested_arrays(126) + ",\"threads\":4}").has_value());
    // Here the object is level 1, so the 127 arrays make 128 levels, and the message must name the
    // limit.
    const ParseResult deep = parse_detailed("{\"unknown\":" + nested_arrays(127) + "}");
    EXPECT_FALSE(deep.value.has_value());
    EXPECT_NE(deep.error.message.find("127"), std::string::npos);

    // Objects and arrays count alike.
    std::string mixed;
    // Each repetition opens an object and an array, so 63 of them make 126 levels. {} then adds
    // the 127th, while {"x":[]} reaches 128.
    for (int i = 0; i < 63; ++i) {
        mixed += "{\"k\":[";
    }
    std::string closing;
    for (int i = 0; i < 63; ++i) {
        closing += "]}";
    }
    EXPECT_TRUE(parse(mixed + "{}" + closing).has_value());            // 127 levels
    EXPECT_FALSE(parse(mixed + "{\"x\":[]}" + closing).has_value());   // 128 levels
    // With an outer array, 1 + 126 levels around a scalar make 127, and [] in place of the scalar
    // makes 128.
    EXPECT_TRUE(parse("[" + mixed + "1" + closing + "]").has_value()); // 127
    EXPECT_FALSE(parse("[" + mixed + "[]" + closing + "]").has_value());
}

TEST(Reader, KeepsKeyOrderAndDuplicates) {
    // Members stay an ordered list of pairs with their duplicates. find returns the first match
    // and find_last the last, count compares keys exactly, and write keeps the input order.
    const auto v = parse("{\"b\":1,\"a\":2,\"b\":{\"x\":null},\"c\":[]}");
    ASSERT_TRUE(v.has_value());
    ASSERT_TRUE(v->is_object());
    const Object& members = *v->as_object();
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].first, "b");
    EXPECT_EQ(members[1].first, "a");
    EXPECT_EQ(members[2].first, "b");
    EXPECT_EQ(members[3].first, "c");
    EXPECT_EQ(v->count("b"), 2u);
    EXPECT_EQ(v->count("B"), 0u);
    EXPECT_EQ(v->find("b")->number_text(), "1");
    EXPECT_TRUE(v->find_last("b")->is_object());
    EXPECT_EQ(v->find("nope"), nullptr);
    EXPECT_EQ(write(*v), "{\"b\":1,\"a\":2,\"b\":{\"x\":null},\"c\":[]}");
}

TEST(Reader, DecodesStrings) {
    struct Case {
        std::string_view json;
        std::string_view text;
    };
    const Case cases[] = {
        {"\"\\u0041\\u00E4\\u20ac\"", "A\xC3\xA4\xE2\x82\xAC"},
        {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"\"\\uDBFF\\uDFFF\"", "\xF4\x8F\xBF\xBF"},
        {"\"a\\/b\"", "a/b"},
        {"\"\\b\\f\\n\\r\\t\\\"\\\\\"", "\b\f\n\r\t\"\\"},
        {"\"\\u0000\"", std::string_view("\0", 1)},
        {"\"C:\\\\Data\"", "C:\\Data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.json));
        const auto v = parse(c.json);
        ASSERT_TRUE(v.has_value());
        ASSERT_NE(v->as_string(), nullptr);
        EXPECT_EQ(*v->as_string(), c.text);
    }
}

TEST(Reader, LaxModeKeepsAndMarksInvalidStrings) {
    // With this option, a string with a lone surrogate or invalid UTF-8 is still read: as_string
    // is nullptr and raw_string holds the bytes shown, while a strict parse refuses the same text.
    // A literal is split wherever the next letter is a hex digit.
    const ParseOptions lax{.lax_skipped_strings = true};
    struct Case {
        std::string_view json;
        std::string_view bytes;
    };
    const Case cases[] = {
        {"\"\\uD800\"", "\xED\xA0\x80"},
        {"\"a\\uDC00b\"", "a\xED\xB0\x80"
                          "b"},
        {"\"\\uD800\\u0041\"", "\xED\xA0\x80"
                               "A"},
        {"\"\xFF\"", "\xFF"},
        {"\"\xC3(\"", "\xC3("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.json));
        EXPECT_FALSE(parse(c.json).has_value());
        const auto v = parse(c.json, lax);
        ASSERT_TRUE(v.has_value());
        ASSERT_TRUE(v->is_string());
        EXPECT_EQ(v->as_string(), nullptr);
        EXPECT_FALSE(v->string_is_utf8());
        ASSERT_NE(v->raw_string(), nullptr);
        EXPECT_EQ(*v->raw_string(), c.bytes);
    }
    // Valid strings stay valid; everything else stays strict.
    const auto ok = parse("{\"k\":\"\\uD83D\\uDE00\"}", lax);
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(ok->keys_are_utf8());
    ASSERT_NE(ok->find("k")->as_string(), nullptr);
    for (std::string_view bad : {"\"\\x\"", "\"a\nb\"", "[1,]", "\"\\uZZZZ\""}) {
        EXPECT_FALSE(parse(bad, lax).has_value()) << bad;
    }

    // An object knows when one of its own keys is not valid; nested objects keep their own mark.
    const auto outer = parse("{\"ok\":{\"\\uDC00\":1},\"\xFE\":2}", lax);
    ASSERT_TRUE(outer.has_value());
    EXPECT_FALSE(outer->keys_are_utf8());
    EXPECT_FALSE(outer->find("ok")->keys_are_utf8());
    const auto inner_only = parse("{\"ok\":{\"\\uDC00\":1}}", lax);
    ASSERT_TRUE(inner_only.has_value());
    EXPECT_TRUE(inner_only->keys_are_utf8());
}

// Random damage to valid documents: every result is a value or an error (the sanitizers
// catch any out-of-range read), and whatever reads also writes and reads back the same.
TEST(Reader, SurvivesDamagedInput) {
    // The third seed is 127 levels deep, right at the limit, so one inserted opening bracket can
    // take it past the limit.
    const std::string seeds[] = {
        "{\"takeover\":true,\"recent\":[\"C:\\\\a\",\"\\u00e4\\uD83D\\uDE00\"],\"threads\":4}",
        "[{\"time\":1700000000,\"secs\":1.5e-7,\"op\":\"copy\"},[],{},null,-0.0e+1]",
        nested_arrays(126, "{\"a\":\"\\\"\"}"),
    };
    // The alphabet mixes structural characters, escape and hex letters, the letters of the
    // literals, white space and raw high bytes, so edits yield near-valid text. The sizeof minus
    // one below leaves out the terminating NUL.
    const char alphabet[] =
        "[]{}\",:\\u0123456789abcdefABCDEF.eE+- \t\r\ntrufalsn\xC3\xA4\xED\xA0\x80\xFF";
    std::mt19937 rng(7);
    for (const std::string& seed : seeds) {
        for (int round = 0; round < 3000; ++round) {
            std::string text = seed;
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                // A position can equal the size, so an insert can append at the end. Erase and
                // replace skip that position.
                const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
                const char c = alphabet[rng() % (sizeof alphabet - 1)];
                switch (rng() % 3) {
                case 0:
                    text.insert(at, 1, c);
                    break;
                case 1:
                    if (at < text.size()) {
                        text.erase(at, 1);
                    }
                    break;
                default:
                    if (at < text.size()) {
                        text[at] = c;
                    }
                    break;
                }
            }
            // One round in eight also truncates the text to a random length, possibly zero.
            if (rng() % 8 == 0) {
                text.resize(rng() % (text.size() + 1));
            }
            for (const bool lax : {false, true}) {
                const ParseResult r =
                    parse_detailed(text, ParseOptions{.lax_skipped_strings = lax});
                // Accepted values are read back under the same option, since a lax value may hold
                // bytes that a strict read refuses.
                if (!r.value) {
                    ASSERT_LE(r.error.offset, text.size());
                    continue;
                }
                for (const Style style : {Style::Compact, Style::Pretty}) {
                    const auto again =
                        parse(write(*r.value, style), ParseOptions{.lax_skipped_strings = lax});
                    ASSERT_TRUE(again.has_value()) << text;
                    ASSERT_EQ(*again, *r.value) << text;
                }
            }
        }
    }
}

} // namespace
} // namespace kestrin::json
