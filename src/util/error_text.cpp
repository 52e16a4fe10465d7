/*
 * Builds error texts around Windows codes. The standard form appends " (os error N)" with the code
 * read as signed, so 0x80070005 appears as -2147024891, and the trimmed form cuts that suffix off
 * again and trims Unicode white space.
 */
#include "util/error_text.hpp"

#include "util/unicode_case.hpp"

namespace kestrin {
namespace {

std::string signed_text(std::uint32_t code) {
    return std::to_string(static_cast<std::int32_t>(code));
}

} // namespace

std::string standard_error_text(std::string_view message, std::uint32_t code) {
    std::string out(message);
    out.append(" (os error ");
    out.append(signed_text(code));
    out.push_back(')');
    return out;
}

std::string trim_os_error_text(std::string_view standard_description) {
    std::string_view text = standard_description;
    const std::size_t tail = text.find(" (os error");
    if (tail != std::string_view::npos) {
        text = text.substr(0, tail);
    }
    return std::string(trim_unicode_space(text));
}

// The round trip cuts at the first " (os error" anywhere in the result, so a message that already
// contains one is cut there too.
std::string os_error_text_from_message(std::string_view message, std::uint32_t code) {
    return trim_os_error_text(standard_error_text(message, code));
}

std::string format_message_failed_text(std::uint32_t code, std::uint32_t last_error) {
    return "OS Error " + signed_text(code) + " (FormatMessageW() returned error " +
           signed_text(last_error) + ")";
}

std::string format_message_invalid_utf16_text(std::uint32_t code) {
    return "OS Error " + signed_text(code) + " (FormatMessageW() returned invalid UTF-16)";
}

} // namespace kestrin
