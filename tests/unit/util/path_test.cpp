/*
 * Checks the path helpers on UTF-8 text. long_path adds an extended-length prefix by the first
 * matching rule, and its UTF-8 and UTF-16 forms must agree. normalize_path builds the comparison
 * form that same_path and is_same_or_inside work on. The volume root helpers upper-case text, and
 * path_text replaces only unpaired surrogates.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "util/path.hpp"
#include "util/utf.hpp"

namespace kestrin {
namespace {

struct Case {
    std::string_view in;
    std::string_view out;
};

TEST(LongPath, FirstMatchingRuleWins) {
    const Case cases[] = {
        {"C:", "\\\\?\\C:"},
        {"C:\\a", "\\\\?\\C:\\a"},
        {"1:x", "\\\\?\\1:x"},
        {"C:a", "\\\\?\\C:a"},
        {"C:/dir/file", "\\\\?\\C:/dir/file"},
        {"C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},
        {"\\\\?\\C:\\x", "\\\\?\\C:\\x"},
        {"\\\\?\\UNC\\srv\\s", "\\\\?\\UNC\\srv\\s"},
        {"\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive0"},
        {"\\\\server\\share", "\\\\?\\UNC\\server\\share"},
        {"\\\\srv\\share\\a", "\\\\?\\UNC\\srv\\share\\a"},
        {"\\\\", "\\\\?\\UNC\\"},
        {"//server/share", "//server/share"},
        {"relative\\x", "relative\\x"},
        {"\\x", "\\x"},
        {"C", "C"},
        {"", ""},
        // The first UTF-16 unit may be any character, also one that takes several bytes.
        {"\xC3\x84:\\x", "\\\\?\\\xC3\x84:\\x"},          // U+00C4
        {"\xE2\x82\xAC:\\x", "\\\\?\\\xE2\x82\xAC:\\x"},  // U+20AC
        {"\xED\xA0\x80:\\x", "\\\\?\\\xED\xA0\x80:\\x"},  // lone surrogate, one unit
        {"\xF0\x9F\x98\x80:\\x", "\xF0\x9F\x98\x80:\\x"}, // two units: ':' is the third
        {"ab:\\x", "ab:\\x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(long_path(c.in), c.out);
        // Comparing with the converted expected text shows that both overloads pick the same rule
        // for every case.
        EXPECT_EQ(long_path(std::u16string_view(utf8_to_utf16(c.in))), utf8_to_utf16(c.out));
    }
}

TEST(NormalizePath, ComparisonForm) {
    const Case cases[] = {
        {"C:\\Data\\", "c:\\data"},
        {"c:/data", "c:\\data"},
        {"C:\\", "c:"},
        {"C:\\\\\\\\", "c:"},
        {"\\\\?\\D:\\X\\\\", "d:\\x"},
        {"\\\\?\\C:\\", "c:"},
        {"\\\\?\\", ""},
        {"\\\\", ""},
        {"\\", ""},
        {"", ""},
        {"\\\\?\\UNC\\srv\\s", "unc\\srv\\s"},
        {"\\\\srv\\s", "\\\\srv\\s"},
        {"\xC3\x84:/X/", "\xC3\xA4:\\x"}, // 'Ä:/X/' -> 'ä:\x'
        {"C:\\STRASSE", "c:\\strasse"},
        {"C:\\\xCE\xA3\xCE\x91\xCE\xA3", "c:\\\xCF\x83\xCE\xB1\xCF\x82"}, // final sigma
        {"C:\\\xCE\xA3\xCE\x91\xCE\xA3\\x", "c:\\\xCF\x83\xCE\xB1\xCF\x82\\x"},
        {"C:\\\xC4\xB0", "c:\\i\xCC\x87"},          // 'İ' -> "i̇"
        {"C:\\a\xED\xA0\x80", "c:\\a\xEF\xBF\xBD"}, // lone surrogate -> U+FFFD
        {"//?/C:/x", "c:\\x"},                      // '/' turned first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(normalize_path(c.in), c.out);
    }
}

struct Pair {
    std::string_view a;
    std::string_view b;
    bool expected;
};

TEST(SamePath, ComparesNormalForms) {
    const Pair cases[] = {
        {"C:\\A\\", "c:/a", true},
        {"\\\\?\\C:\\a", "C:\\a", true},
        {"\\\\?\\UNC\\s\\x", "\\\\s\\x", false},
        {"C:\\a", "C:\\ab", false},
        {"C:\\Stra\xC3\x9F"
         "e",
         "C:\\STRASSE", false}, // lower case keeps 'ß'
        {"C:\\\xC3\x84", "c:\\\xC3\xA4", true},
        {"", "\\", true},
    };
    for (const Pair& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + std::string(c.b));
        EXPECT_EQ(same_path(c.a, c.b), c.expected);
        EXPECT_EQ(same_path(c.b, c.a), c.expected);
    }
}

TEST(IsSameOrInside, PrefixEndsAtASeparator) {
    // b must equal a or be a prefix of a that ends at a separator, compared on normal forms, so
    // 'c:\data' is no parent of 'c:\database'. Since 'C:\' normalizes to 'c:', it holds 'C:\x\y'
    // but not 'D:\x'.
    const Pair cases[] = {
        {"C:\\ab", "C:\\a", false},
        {"C:\\Database", "C:\\Data", false},
        {"C:\\a\\b", "C:\\A", true},
        {"C:\\a", "C:\\a\\", true},
        {"C:\\Data\\Sub", "c:/data/", true},
        {"C:\\x\\y", "C:\\", true},
        {"C:\\", "C:\\", true},
        {"D:\\x", "C:\\", false},
        {"C:\\A", "C:\\a\\b", false},
        {"\\\\?\\C:\\a\\b", "c:\\a", true},
        {"\\x", "\\", true}, // empty normal form of b: everything that starts with '\'
        {"\\\\srv\\s", "\\\\", true},
        {"C:\\x", "\\", false},
        {"", "\\", true},
    };
    for (const Pair& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " in " + std::string(c.b));
        EXPECT_EQ(is_same_or_inside(c.a, c.b), c.expected);
    }
}

TEST(VolumeRoot, FallbackTextRule) {
    // When the second byte is ':', only the drive is kept, upper-cased, with '\' added. Otherwise
    // the whole text is fully upper-cased, so 'ß' grows to 'SS' and a lone surrogate becomes
    // U+FFFD.
    const Case cases[] = {
        {"d:\\missing\\x", "D:\\"},
        {"c:\\x\\y", "C:\\"},
        {"c:", "C:\\"},
        {"relative\\x", "RELATIVE\\X"},
        {"stra\xC3\x9F"
         "e",
         "STRASSE"},
        {"\xC3\x9F:\\x", "SS:\\X"}, // second byte is not ':' so the whole text is kept
        {"\\\\srv\\share\\x", "\\\\SRV\\SHARE\\X"},
        {"x", "X"},
        {"", ""},
        {"\xED\xA0\x80:\\x", "\xEF\xBF\xBD:\\X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(volume_root_fallback(c.in), c.out);
    }
    EXPECT_EQ(volume_root_from_text("\\\\?\\c:\\"), "\\\\?\\C:\\");
    EXPECT_EQ(volume_root_from_text("c:\\mnt\\stra\xC3\x9F"
                                    "e\\"),
              "C:\\MNT\\STRASSE\\");
}

TEST(PathText, ReplacesUnpairedSurrogatesOnly) {
    EXPECT_EQ(path_text("a\xED\xB0\x80"
                        "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(path_text("\xF0\x9F\x98\x80\xC3\xA4"), "\xF0\x9F\x98\x80\xC3\xA4");
    // The NUL is part of the view and is copied, not taken as the end of the text.
    EXPECT_EQ(path_text(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

} // namespace
} // namespace kestrin
