#pragma once
// The strict JSON reader: RFC 8259 and nothing more. White space is space, tab, line feed
// and carriage return only; only white space may follow the one top-level value; arrays and
// objects nest at most 127 levels (the top level counts as the first); strings hold no raw
// control characters and, decoded, must be valid UTF-8 (an escaped lone surrogate is not).
// No byte-order mark is skipped here. Any input gives a value or an error, never a crash.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace kestrin::json {

inline constexpr int kMaxDepth = 127;

struct ParseOptions {
    // Accept strings and object keys that are not valid UTF-8 (raw bytes, or an escaped lone
    // surrogate kept in its three-byte form) and mark them: Value::as_string() gives nullptr
    // for such a string and Value::keys_are_utf8() false for such an object. A record reader
    // that must refuse only the strings it keeps reads with this and checks what it takes.
    bool lax_skipped_strings = false;
};

struct ParseError {
    std::string message; // e.g. "trailing comma at offset 12"
    std::size_t offset = 0;
};

struct ParseResult {
    std::optional<Value> value; // set on success
    ParseError error;           // set on failure
    [[nodiscard]] explicit operator bool() const noexcept { return value.has_value(); }
};

[[nodiscard]] ParseResult parse_detailed(std::string_view text, ParseOptions options = {});

// The value, or nullopt for any text the strict rules refuse.
[[nodiscard]] std::optional<Value> parse(std::string_view text, ParseOptions options = {});

} // namespace kestrin::json
