#pragma once
// The per-run secret of the browser host's URLs.
#include <optional>
#include <string>

namespace kestrin::win32::browser {

// 128 bits from the system's random number generator as 32 lower-case hexadecimal digits; none
// when the generator fails (the host then refuses to start rather than serve a guessable URL).
[[nodiscard]] std::optional<std::string> random_token();

} // namespace kestrin::win32::browser
