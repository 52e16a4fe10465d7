// The NTFS name comparison of the fakes.
#include "ntfs_case.hpp"

#include <algorithm>

#include "upper_ascii.hpp"
#include "util/unicode_case_tables.hpp"
#include "util/utf.hpp"

namespace kestrin::test {
namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char16_t upper_unit(char16_t unit) {
    namespace t = unicode_tables;
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return unit; // half of a pair: the table has no entry for it
    }
    const t::SimpleMapping* end = t::kUpperSimple + t::kUpperSimpleCount;
    const t::SimpleMapping* it =
        std::lower_bound(t::kUpperSimple, end, static_cast<char32_t>(unit),
                         [](const t::SimpleMapping& m, char32_t c) { return m.from < c; });
    if (it == end || it->from != unit || it->to > 0xFFFF) {
        return unit;
    }
    return static_cast<char16_t>(it->to);
}

} // namespace

std::string ntfs_upper(std::string_view text) {
    if (is_ascii(text)) {
        return upper_ascii(text);
    }
    std::u16string units = utf8_to_utf16(text);
    for (char16_t& unit : units) {
        unit = upper_unit(unit);
    }
    return utf16_to_utf8(units);
}

std::size_t utf16_length(std::string_view text) {
    return is_ascii(text) ? text.size() : utf8_to_utf16(text).size();
}

} // namespace kestrin::test
