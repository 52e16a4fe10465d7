#pragma once
// The Win32 boundary: UTF-8 texts of portable code to and from the UTF-16 of Windows calls.
#include <string>
#include <string_view>

#include "util/utf.hpp"

namespace kestrin::win32 {

[[nodiscard]] inline std::wstring to_wide(std::string_view text) {
    const std::u16string units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

[[nodiscard]] inline std::string from_wide(std::wstring_view units) {
    return utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size()));
}

} // namespace kestrin::win32
