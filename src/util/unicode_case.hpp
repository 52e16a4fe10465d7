#pragma once
// Full Unicode default case mappings (one character may become several: 'ß' -> "SS",
// 'İ' -> "i̇"), applied to every character, with the final-sigma rule when lower-casing:
// a capital sigma that ends a word becomes 'ς'. Bytes that are not valid UTF-8 (and WTF-8
// surrogates) are copied unchanged.
#include <string>
#include <string_view>

namespace kestrin {

[[nodiscard]] std::string to_upper_full(std::string_view text);
[[nodiscard]] std::string to_lower_full(std::string_view text);

// Every UTF-16 unit of the text upper-cased one to one through the simple upper-case mapping
// of the Basic Multilingual Plane, as NTFS's case table compares names: "ä" and "Ä", "µ" and
// "μ" meet, "ß" stays, and surrogate pairs are never folded. Bytes that are not valid UTF-8
// are replaced first.
[[nodiscard]] std::string to_upper_units(std::string_view text);

// The Unicode White_Space property.
[[nodiscard]] bool is_unicode_white_space(char32_t cp) noexcept;

// The text without Unicode White_Space characters at either end.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text) noexcept;

} // namespace kestrin
