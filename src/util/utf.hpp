#pragma once
// UTF-8 <-> UTF-16 conversion. Portable code keeps every text, paths included, as UTF-8.
// Windows names may hold unpaired surrogates; utf16_to_utf8 keeps them as WTF-8 (the
// surrogate encoded like any other code point) so that every name round-trips through
// utf8_to_utf16. Texts meant for people use wide_to_string, which replaces them.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrin {

// Lossless: unpaired surrogates become their three-byte WTF-8 form.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view units);

// Inverse of utf16_to_utf8. Bytes that are not valid (WTF-)8 become U+FFFD.
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view text);

// The units before the first NUL (all of them when there is none) as UTF-8 text, with every
// unpaired surrogate replaced by U+FFFD.
[[nodiscard]] std::string wide_to_string(const char16_t* units, std::size_t count);

// The text as well-formed UTF-8, for whatever leaves the program as text (the page's replies
// and events): every unpaired surrogate (the WTF-8 form of a Windows name) and every byte that
// is not UTF-8 becomes U+FFFD; well-formed text comes back unchanged.
[[nodiscard]] std::string to_valid_utf8(std::string text);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// Appends the UTF-8 form of one code point (surrogates included, as WTF-8).
void append_utf8(std::string& out, char32_t cp);

// Decodes the code point that starts at byte `pos` (which must be < text.size()). Returns the
// number of bytes it takes, or 0 when the bytes there are not well-formed UTF-8; surrogates
// (WTF-8) count as well-formed only when `allow_surrogates`.
[[nodiscard]] std::size_t decode_utf8_at(std::string_view text, std::size_t pos, char32_t& cp,
                                         bool allow_surrogates = false) noexcept;

} // namespace kestrin
