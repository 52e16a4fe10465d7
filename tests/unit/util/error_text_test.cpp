/*
 * Checks the helpers that build and trim OS error text. The standard form appends the code as a
 * signed 32-bit number in an " (os error N)" tail. Trimming cuts the text at the first such tail
 * and strips Unicode white space from both ends. The fallback texts for a failed message lookup
 * keep their own parenthesis when trimmed.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/error_text.hpp"

namespace kestrin {
namespace {

TEST(ErrorText, StandardTextCarriesSignedCode) {
    EXPECT_EQ(standard_error_text("Access is denied.", 5), "Access is denied. (os error 5)");
    // 0x80070005 has its top bit set, so read as a signed 32-bit value it prints as -2147024891.
    EXPECT_EQ(standard_error_text("x", 0x80070005u), "x (os error -2147024891)");
    EXPECT_EQ(standard_error_text("", 0), " (os error 0)");
}

TEST(ErrorText, TrimmedBeforeTheNumericTail) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The first marker found ends the kept text, even when a second one follows. What stays is
    // stripped of white space, including CR, LF, NBSP and the ideographic space.
    const Case cases[] = {
        {"Access is denied. (os error 5)", "Access is denied."},
        {"File not found.\r\n (os error 2)", "File not found."},
        {"  \xC2\xA0Padded\xE3\x80\x80 (os error 1)", "Padded"},
        {"a (os error 1) b (os error 2)", "a"},
        {"no tail at all ", "no tail at all"},
        {" (os error 7)", ""},
        {"x(os error 1)", "x(os error 1)"}, // the tail starts with a space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(trim_os_error_text(c.in), c.out);
    }
    EXPECT_EQ(os_error_text_from_message("The system cannot find the file specified.\r\n", 2),
              "The system cannot find the file specified.");
    // A message that itself holds the marker keeps only what stands before it.
    EXPECT_EQ(os_error_text_from_message("Bad (os error 9) inside", 3), "Bad");
}

TEST(ErrorText, FallbackMessages) {
    EXPECT_EQ(format_message_failed_text(12345678, 317),
              "OS Error 12345678 (FormatMessageW() returned error 317)");
    EXPECT_EQ(format_message_failed_text(0xC0000005u, 317),
              "OS Error -1073741819 (FormatMessageW() returned error 317)");
    EXPECT_EQ(format_message_invalid_utf16_text(42),
              "OS Error 42 (FormatMessageW() returned invalid UTF-16)");
    // What the user sees of a fallback keeps its own parenthesis.
    EXPECT_EQ(os_error_text_from_message(format_message_failed_text(12345678, 317), 12345678),
              "OS Error 12345678 (FormatMessageW() returned error 317)");
}

} // namespace
} // namespace kestrin
