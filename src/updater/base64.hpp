#pragma once
// Standard Base64 (RFC 4648 alphabet with '+' and '/'), strict: the update key and the release
// signatures travel in it, and a lenient decoder would let two different texts stand for the
// same bytes.
#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

// With "=" padding, no line breaks.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

// None unless the text is a whole number of 4-character groups of the standard alphabet, with
// padding only at the end (at most two '='), no white space, and unused bits of the last
// character zero.
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);

} // namespace kestrin
