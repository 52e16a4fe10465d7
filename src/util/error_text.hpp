#pragma once
// Portable rules of the texts built from Windows error codes. The system lookup itself
// (FormatMessageW) lives with the platform code; these are the parts around it.
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin {

// The standard system-error text: "{message} (os error {code})", the code as a signed 32-bit
// decimal (as GetLastError's value reads when taken as signed).
[[nodiscard]] std::string standard_error_text(std::string_view message, std::uint32_t code);

// What the user sees of a standard description: what stands before its first " (os error",
// with Unicode White_Space trimmed from both ends.
[[nodiscard]] std::string trim_os_error_text(std::string_view standard_description);

// os_error_text's result for a system message (its trailing white space already removed or
// not): trim_os_error_text(standard_error_text(message, code)).
[[nodiscard]] std::string os_error_text_from_message(std::string_view message, std::uint32_t code);

// The messages used when the system has none: "OS Error {code} (FormatMessageW() returned
// error {last_error})" and "OS Error {code} (FormatMessageW() returned invalid UTF-16)", both
// numbers as signed 32-bit decimals.
[[nodiscard]] std::string format_message_failed_text(std::uint32_t code, std::uint32_t last_error);
[[nodiscard]] std::string format_message_invalid_utf16_text(std::uint32_t code);

} // namespace kestrin
