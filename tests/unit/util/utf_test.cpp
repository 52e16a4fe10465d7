/*
 * Checks the conversions between UTF-8 and UTF-16. Lone surrogates travel as three-byte WTF-8
 * sequences and convert back unchanged. wide_to_string stops at the first NUL and replaces lone
 * surrogates. is_valid_utf8 rejects overlong forms, surrogates and values above U+10FFFF.
 * decode_utf8_at takes a surrogate only when asked, and to_valid_utf8 turns each bad byte or
 * surrogate into U+FFFD.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/utf.hpp"

namespace kestrin {
namespace {

TEST(Utf, LoneSurrogatesRoundTripAsWtf8) {
    const std::u16string names[] = {
        u"plain",
        u"\u00E4\u20AC",
        std::u16string{u'a', 0xD800, u'b'}, // lone high
        std::u16string{0xDC00},             // lone low
        std::u16string{0xDC00, 0xD800},     // reversed pair
        std::u16string{0xD83D, 0xDE00},     // a real pair
        std::u16string{u'x', 0xD83D},       // high at the end
        std::u16string{u'a', 0, u'b'},      // embedded NUL
    };
    for (const std::u16string& n : names) {
        const std::string text = utf16_to_utf8(n);
        // The round trip must be exact, so utf8_to_utf16 has to restore every surrogate unit that
        // utf16_to_utf8 wrote out. That includes a reversed pair that forms no character.
        EXPECT_EQ(utf8_to_utf16(text), n);
    }
    EXPECT_EQ(utf16_to_utf8(std::u16string{u'a', 0xD800}), "a\xED\xA0\x80");
    EXPECT_EQ(utf16_to_utf8(std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    // The three-byte surrogate form is WTF-8 only, so is_valid_utf8 refuses it.
    EXPECT_FALSE(is_valid_utf8(utf16_to_utf8(std::u16string{0xDC00})));
}

TEST(Utf, WideToStringReplacesAndStopsAtNul) {
    const char16_t no_nul[] = {u'a', u'b', u'c'};
    EXPECT_EQ(wide_to_string(no_nul, 3), "abc");
    const char16_t starts_nul[] = {0, u'a'};
    EXPECT_EQ(wide_to_string(starts_nul, 2), "");
    EXPECT_EQ(wide_to_string(no_nul, 0), "");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0, u'z'};
    // The count is only an upper bound: reading stops at the NUL at index 3, so 'z' is never
    // reached. The lone 0xD800 becomes U+FFFD (EF BF BD) rather than its WTF-8 form.
    EXPECT_EQ(wide_to_string(lone, 5), "a\xEF\xBF\xBD"
                                       "b");
    const char16_t pair[] = {0xD83D, 0xDE00};
    EXPECT_EQ(wide_to_string(pair, 2), "\xF0\x9F\x98\x80");
}

TEST(Utf, Validity) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"abc", true},
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xC0\x80", false},         // overlong NUL
        {"\xE0\x80\x80", false},     // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\x80", false},             // stray continuation
        {"\xC3", false},             // truncated
        {"\xE2\x82", false},
        {"\xFF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
    }
    // Invalid bytes become U+FFFD one by one on the way to UTF-16.
    EXPECT_EQ(utf8_to_utf16("a\xFF"
                            "b"),
              (std::u16string{u'a', 0xFFFD, u'b'}));
    char32_t cp = 0;
    // Without the fourth argument, a surrogate sequence gives 0, meaning no character was decoded.
    // With it set to true, all three bytes are taken and cp becomes 0xD800.
    EXPECT_EQ(decode_utf8_at("\xED\xA0\x80", 0, cp), 0u);
    EXPECT_EQ(decode_utf8_at("\xED\xA0\x80", 0, cp, true), 3u);
    EXPECT_EQ(cp, 0xD800u);
    // An offset equal to the text's length also gives 0.
    EXPECT_EQ(decode_utf8_at("ab", 2, cp), 0u);
}

TEST(Utf, TextForThePageIsWellFormed) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"plain \"json\"", "plain \"json\""},
        {"\xC3\xA4\xF0\x9F\x98\x80", "\xC3\xA4\xF0\x9F\x98\x80"},
        // Unpaired surrogates of Windows names, kept as WTF-8 inside the program.
        {utf16_to_utf8(std::u16string{u'a', 0xD800, u'b'}), "a\xEF\xBF\xBD"
                                                            "b"},
        {utf16_to_utf8(std::u16string{0xDC00, 0xD800}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {utf16_to_utf8(std::u16string{u'x', 0xDBFF}), "x\xEF\xBF\xBD"},
        // A pair written as two halves is not a character either.
        {"\xED\xA0\xBD\xED\xB8\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Stray bytes, one replacement each.
        {"a\xFF\x80z", "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string out = to_valid_utf8(c.text);
        EXPECT_EQ(out, c.expected);
        EXPECT_TRUE(is_valid_utf8(out));
    }
}

} // namespace
} // namespace kestrin
