#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "util/path.hpp"
#include "util/unicode_case.hpp"
#include "util/utf.hpp"

namespace kestrin {
namespace {

struct Case {
    std::string_view in;
    std::string_view out;
};

TEST(UnicodeCase, FullUpperMapping) {
    const Case cases[] = {
        {"abc XYZ 09", "ABC XYZ 09"},
        {"stra\xC3\x9F"
         "e",
         "STRASSE"},                              // ß -> SS
        {"\xEF\xAC\x80", "FF"},                   // ﬀ
        {"\xC5\x89", "\xCA\xBCN"},                // ŉ -> ʼN
        {"\xCE\x90", "\xCE\x99\xCC\x88\xCC\x81"}, // ΐ -> three code points
        {"\xC3\xA4\xC3\xB6\xC3\xBC", "\xC3\x84\xC3\x96\xC3\x9C"},
        {"\xCF\x82\xCF\x83", "\xCE\xA3\xCE\xA3"}, // ς σ -> Σ Σ
        {"\xC4\xB1", "I"},                        // dotless ı
        {"i", "I"},                               // no language rules
        {"\xC7\x86", "\xC7\x84"},                 // ǆ -> Ǆ
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"}, // Deseret, outside the BMP
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},         // € unchanged
        {"\xEF\xAC\x83", "FFI"},                  // ﬃ
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(to_upper_full(c.in), c.out);
    }
}

TEST(UnicodeCase, FullLowerMappingWithFinalSigma) {
    const Case cases[] = {
        {"ABC xyz", "abc xyz"},
        {"\xC3\x84", "\xC3\xA4"},                                   // Ä
        {"\xC4\xB0", "i\xCC\x87"},                                  // İ -> i + U+0307
        {"\xC3\x9F", "\xC3\x9F"},                                   // ß stays
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},   // ΣΑΣ -> σας
        {"\xCE\xA3", "\xCF\x83"},                                   // alone: not final
        {"\xCE\x91\xCE\xA3\xCE\x91", "\xCE\xB1\xCF\x83\xCE\xB1"},   // inside a word
        {"\xCE\x91\xCE\xA3.", "\xCE\xB1\xCF\x82."},                 // before punctuation
        {"\xCE\x91\xCE\xA3 \xCE\x91", "\xCE\xB1\xCF\x82 \xCE\xB1"}, // before a space
        {"\xCE\x91'\xCE\xA3", "\xCE\xB1'\xCF\x82"}, // case-ignorable between: still final
        {"\xCE\x91\xCE\xA3'\xCE\x91", "\xCE\xB1\xCF\x83'\xCE\xB1"}, // cased after the '
        {"1\xCE\xA3", "1\xCF\x83"},                                 // digit is not cased
        {"A\xCE\xA3", "a\xCF\x82"},                                 // any cased letter
        {"\\\xCE\xA3\xCE\x91\xCE\xA3\\", "\\\xCF\x83\xCE\xB1\xCF\x82\\"},
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"}, // Deseret
        {"\xE2\x84\xAA", "k"},                    // Kelvin sign
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(to_lower_full(c.in), c.out);
    }
}

TEST(UnicodeCase, InvalidBytesAreCopied) {
    const std::string bad = "A\xFF"
                            "B\xED\xA0\x80"
                            "C\xC3";
    EXPECT_EQ(to_lower_full(bad), "a\xFF"
                                  "b\xED\xA0\x80"
                                  "c\xC3");
    EXPECT_EQ(to_upper_full(to_lower_full(bad)), "A\xFF"
                                                 "B\xED\xA0\x80"
                                                 "C\xC3");
    EXPECT_EQ(to_lower_full(std::string_view("A\0B", 3)), std::string("a\0b", 3));
}

TEST(UnicodeCase, TrimUnicodeWhiteSpace) {
    const Case cases[] = {
        {"  x  ", "x"},
        {"\t\r\n x y \n", "x y"},
        {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8\xC2\x85", "x"}, // NBSP, ideographic, LS, NEL
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},                 // zero-width space is not White_Space
        {" \xC2\xA0 ", ""},
        {"", ""},
        {"\xFF ", "\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(trim_unicode_space(c.in), c.out);
    }
    EXPECT_TRUE(is_unicode_white_space(0x3000));
    EXPECT_FALSE(is_unicode_white_space(0x200B));
}

} // namespace
} // namespace kestrin

namespace kestrin {
namespace {

// Arbitrary bytes (broken sequences, WTF-8 surrogates, sigmas next to them) go through every
// text helper without reading out of range; valid input gives valid output.
TEST(UnicodeCase, SurvivesArbitraryBytes) {
    const std::string pieces[] = {"\xCE\xA3",
                                  "\xCE\xB1",
                                  "'",
                                  "\xCC\x81",
                                  "\xED\xA0\x80",
                                  "\xF0\x9F\x98\x80",
                                  "\xC3",
                                  "\x80",
                                  "\xFF",
                                  "A",
                                  " ",
                                  "\xC2\xA0",
                                  "\\",
                                  "/",
                                  "?",
                                  ":",
                                  "\xC4\xB0",
                                  "\xC3\x9F"};
    std::mt19937 rng(11);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int n = static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) {
            text += pieces[rng() % std::size(pieces)];
        }
        const std::string lower = to_lower_full(text);
        const std::string upper = to_upper_full(text);
        const std::string_view trimmed = trim_unicode_space(text);
        const std::string normal = normalize_path(text);
        (void)long_path(text);
        if (is_valid_utf8(text)) {
            ASSERT_TRUE(is_valid_utf8(lower)) << text;
            ASSERT_TRUE(is_valid_utf8(upper)) << text;
            ASSERT_TRUE(is_valid_utf8(trimmed)) << text;
        }
        ASSERT_TRUE(is_valid_utf8(normal)) << text; // the path as text never holds bad bytes
    }
}

} // namespace
} // namespace kestrin
