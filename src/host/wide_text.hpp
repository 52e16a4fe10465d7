#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary of the host (wchar_t is 16 bits on Windows).
#include <string>
#include <string_view>

#include "util/utf.hpp"

namespace kestrin::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// Lossless for names: invalid UTF-16 is kept as WTF-8.
[[nodiscard]] inline std::string to_utf8(std::wstring_view text) {
    return utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

[[nodiscard]] inline std::wstring to_wide(std::string_view text) {
    const std::u16string units = utf8_to_utf16(text);
    return std::wstring(reinterpret_cast<const wchar_t*>(units.data()), units.size());
}

} // namespace kestrin::win32
