/*
 * Converts between UTF-8, WTF-8 and UTF-16 using one strict decoder, decode_utf8. It rejects
 * truncated and overlong sequences, values past U+10FFFF and, unless allowed, surrogates. On the
 * way to UTF-16, each rejected byte becomes one U+FFFD. On the way back, convert16 joins valid
 * surrogate pairs and either keeps a lone surrogate as WTF-8 or replaces it. All encoding goes
 * through append_utf8.
 */
#include "util/utf.hpp"

namespace kestrin {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Decodes one code point at `i`; surrogates are accepted when `allow_surrogates`.
// Returns the number of bytes used, 0 when the bytes there are not valid.
std::size_t decode_utf8(std::string_view s, std::size_t i, bool allow_surrogates,
                        char32_t& cp) noexcept {
    // Needs i < s.size(); decode_utf8_at checks this for outside callers.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    char32_t min = 0;
    // The lead byte fixes the length and its payload bits; min is the smallest value that needs
    // this length and is used below to refuse overlong forms.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // C0 80 decodes to 0, below min 0x80, and is refused as overlong; F4 90 80 80 gives 0x110000
    // and is refused as out of range.
    if (cp < min || cp > 0x10FFFF) {
        return 0;
    }
    if (!allow_surrogates && cp >= 0xD800 && cp <= 0xDFFF) {
        return 0;
    }
    return len;
}

template <bool Replace> std::string convert16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                 (static_cast<char32_t>(units[i + 1]) - 0xDC00));
            ++i;
        } else if (is_high(u) || is_low(u)) {
            append_utf8(out, Replace ? kReplacement : static_cast<char32_t>(u));
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

} // namespace

void append_utf8(std::string& out, char32_t cp) {
    // A surrogate is encoded as three bytes like any other BMP value. For example, U+00E9 gives C3
    // A9.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf16_to_utf8(std::u16string_view units) {
    return convert16<false>(units);
}

std::string wide_to_string(const char16_t* units, std::size_t count) {
    if (units == nullptr || count == 0) {
        return {};
    }
    std::u16string_view view(units, count);
    // A NUL ends the text, so a zero-padded buffer converts only its filled part.
    const auto nul = view.find(u'\0');
    if (nul != std::u16string_view::npos) {
        view = view.substr(0, nul);
    }
    return convert16<true>(view);
}

std::string to_valid_utf8(std::string text) {
    if (is_valid_utf8(text)) {
        return text;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        // Surrogates are allowed here so a three-byte WTF-8 surrogate becomes a single U+FFFD; any
        // other bad byte becomes one U+FFFD each.
        const std::size_t used = decode_utf8(text, i, true, cp);
        if (used == 0) {
            append_utf8(out, kReplacement);
            ++i;
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            append_utf8(out, kReplacement);
        } else {
            out.append(text, i, used);
        }
        i += used;
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t used = decode_utf8(text, i, true, cp);
        if (used == 0) {
            out.push_back(static_cast<char16_t>(kReplacement));
            ++i;
            continue;
        }
        i += used;
        // Above the BMP, the value minus 0x10000 is split into two 10-bit halves. A decoded
        // surrogate stays a single unit, which lets WTF-8 round-trip.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::size_t decode_utf8_at(std::string_view text, std::size_t pos, char32_t& cp,
                           bool allow_surrogates) noexcept {
    // An index at or past the end reads as invalid rather than being read.
    if (pos >= text.size()) {
        return 0;
    }
    return decode_utf8(text, pos, allow_surrogates, cp);
}

bool is_valid_utf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        // Surrogates are refused, so WTF-8 text counts as not valid.
        const std::size_t used = decode_utf8(text, i, false, cp);
        if (used == 0) {
            return false;
        }
        i += used;
    }
    return true;
}

} // namespace kestrin
