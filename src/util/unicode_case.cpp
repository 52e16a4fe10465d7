/*
 * Implements Unicode case conversion over UTF-8 by binary search in the sorted generated tables.
 * convert walks the text with step_at and maps ASCII directly. When lower-casing, it sends capital
 * sigma through is_final_sigma. Otherwise it prefers a full mapping and falls back to a simple
 * one. previous_cp provides the backward scan used by final sigma and trim_unicode_space.
 * to_upper_units instead maps each UTF-16 unit one to one.
 */
#include "util/unicode_case.hpp"

#include <algorithm>
#include <cstddef>

#include "util/unicode_case_tables.hpp"
#include "util/utf.hpp"

namespace kestrin {
namespace {

namespace t = unicode_tables;

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

// upper_bound finds the first range starting after cp, so only the range before it can hold cp.
// With {10-20},{30-40} and cp 25, that is {10-20}, and 25 > 20 gives false.
bool in_ranges(const t::CodeRange* ranges, std::size_t count, char32_t cp) noexcept {
    const t::CodeRange* end = ranges + count;
    const t::CodeRange* it = std::upper_bound(
        ranges, end, cp, [](char32_t c, const t::CodeRange& r) { return c < r.first; });
    return it != ranges && cp <= (it - 1)->last;
}

const t::FullMapping* find_full(const t::FullMapping* table, std::size_t count, char32_t cp) {
    const t::FullMapping* end = table + count;
    const t::FullMapping* it = std::lower_bound(
        table, end, cp, [](const t::FullMapping& m, char32_t c) { return m.from < c; });
    // A match needs an entry whose from equals cp; nullptr means there is no full mapping.
    return it != end && it->from == cp ? it : nullptr;
}

char32_t find_simple(const t::SimpleMapping* table, std::size_t count, char32_t cp) {
    const t::SimpleMapping* end = table + count;
    const t::SimpleMapping* it = std::lower_bound(
        table, end, cp, [](const t::SimpleMapping& m, char32_t c) { return m.from < c; });
    // A code point with no entry maps to itself.
    return it != end && it->from == cp ? it->to : cp;
}

bool is_cased(char32_t cp) noexcept {
    return in_ranges(t::kCased, t::kCasedCount, cp);
}
bool is_case_ignorable(char32_t cp) noexcept {
    return in_ranges(t::kCaseIgnorable, t::kCaseIgnorableCount, cp);
}

// One step through the text: the code point at `pos` and its length in bytes; an invalid
// byte (or a WTF-8 surrogate) comes back with `valid` false so it is copied as it is.
struct Step {
    char32_t cp = 0;
    std::size_t length = 1;
    bool valid = false;
};

Step step_at(std::string_view text, std::size_t pos) {
    Step s;
    const std::size_t used = decode_utf8_at(text, pos, s.cp, false);
    if (used == 0) {
        // A WTF-8 surrogate is kept whole (three bytes), anything else byte by byte.
        char32_t sur = 0;
        const std::size_t wtf = decode_utf8_at(text, pos, sur, true);
        s.length = wtf == 0 ? 1 : wtf;
        return s;
    }
    s.length = used;
    s.valid = true;
    return s;
}

// The code point that ends just before byte `end` (valid UTF-8 only), or false.
bool previous_cp(std::string_view text, std::size_t end, char32_t& cp, std::size_t& start) {
    std::size_t back = 1;
    // Walks back at most four bytes, never past byte 0, to the first byte that is not a
    // continuation byte.
    while (back <= 4 && back <= end) {
        const std::size_t at = end - back;
        const auto b = static_cast<unsigned char>(text[at]);
        if ((b & 0xC0) != 0x80) {
            char32_t c = 0;
            // That byte must start a sequence ending exactly at `end`; any other length, or a
            // failed decode, ends the backward scan.
            if (decode_utf8_at(text, at, c, false) == back) {
                cp = c;
                start = at;
                return true;
            }
            return false;
        }
        ++back;
    }
    return false;
}

// The final-sigma context: preceded by a cased letter (case-ignorable characters between)
// and not followed by one.
bool is_final_sigma(std::string_view text, std::size_t pos, std::size_t length) {
    bool before = false;
    std::size_t end = pos;
    char32_t cp = 0;
    std::size_t start = 0;
    // Case-ignorable characters are skipped; the first other character decides. The scan also
    // stops, with no cased letter found, at the start or at an invalid byte.
    while (previous_cp(text, end, cp, start)) {
        if (is_case_ignorable(cp)) {
            end = start;
            continue;
        }
        before = is_cased(cp);
        break;
    }
    if (!before) {
        return false;
    }
    std::size_t i = pos + length;
    while (i < text.size()) {
        const Step s = step_at(text, i);
        // An invalid byte after the sigma ends the word just as the end of the text does.
        if (!s.valid) {
            return true;
        }
        if (is_case_ignorable(s.cp)) {
            i += s.length;
            continue;
        }
        // In "ΟΔΟΣ" the last Σ follows a cased Ο and nothing follows it, so it lowers to ς. In
        // "ΣΑ" nothing comes before Σ, so it lowers to σ.
        return !is_cased(s.cp);
    }
    return true;
}

template <bool Upper> std::string convert(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const Step s = step_at(text, i);
        if (!s.valid) {
            out.append(text.substr(i, s.length));
            i += s.length;
            continue;
        }
        if (s.cp < 0x80) {
            char c = static_cast<char>(s.cp);
            if (Upper && c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            } else if (!Upper && c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
            out.push_back(c);
        } else if (!Upper && s.cp == kCapitalSigma) {
            // The context is read from the original text, not from out.
            append_utf8(out, is_final_sigma(text, i, s.length) ? kFinalSigma : kSmallSigma);
        } else if (const t::FullMapping* full =
                       Upper ? find_full(t::kUpperFull, t::kUpperFullCount, s.cp)
                             : find_full(t::kLowerFull, t::kLowerFullCount, s.cp)) {
            // Only the first `length` of the three slots hold code points.
            for (std::uint8_t k = 0; k < full->length; ++k) {
                append_utf8(out, full->to[k]);
            }
        } else {
            append_utf8(out, Upper ? find_simple(t::kUpperSimple, t::kUpperSimpleCount, s.cp)
                                   : find_simple(t::kLowerSimple, t::kLowerSimpleCount, s.cp));
        }
        i += s.length;
    }
    return out;
}

} // namespace

std::string to_upper_full(std::string_view text) {
    return convert<true>(text);
}

std::string to_lower_full(std::string_view text) {
    return convert<false>(text);
}

bool is_unicode_white_space(char32_t cp) noexcept {
    return in_ranges(t::kWhiteSpace, t::kWhiteSpaceCount, cp);
}

std::string_view trim_unicode_space(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp = 0;
        const std::size_t used = decode_utf8_at(text, begin, cp, false);
        // An invalid byte stops trimming just like a non-space character.
        if (used == 0 || !is_unicode_white_space(cp)) {
            break;
        }
        begin += used;
    }
    std::size_t end = text.size();
    while (end > begin) {
        char32_t cp = 0;
        std::size_t start = 0;
        // start < begin keeps the result from reaching back before begin.
        if (!previous_cp(text, end, cp, start) || start < begin || !is_unicode_white_space(cp)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

namespace {

// Surrogates (halves of a pair) have no entry; a partner outside the plane is not taken.
char16_t upper_unit(char16_t unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return unit;
    }
    const char32_t to = find_simple(t::kUpperSimple, t::kUpperSimpleCount, unit);
    return to > 0xFFFF ? unit : static_cast<char16_t>(to);
}

} // namespace

std::string to_upper_units(std::string_view text) {
    // Invalid bytes become U+FFFD here. Characters outside the BMP arrive as surrogate pairs, and
    // upper_unit leaves both halves of each pair unchanged.
    std::u16string units = utf8_to_utf16(text);
    for (char16_t& unit : units) {
        unit = upper_unit(unit);
    }
    return utf16_to_utf8(units);
}

} // namespace kestrin
