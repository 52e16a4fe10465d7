#include "engine/target_key.hpp"

#include <algorithm>

#include "util/path.hpp"
#include "util/unicode_case_tables.hpp"
#include "util/utf.hpp"

namespace kestrin {
namespace {

// The simple upper-case partner of one unit of the Basic Multilingual Plane, as a volume's case
// table holds it; surrogates and units without a partner in the plane stay.
char16_t upper_unit(char16_t unit) {
    namespace t = unicode_tables;
    if (unit < 0x80) {
        return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return unit;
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

std::string target_key(std::string_view path) {
    std::u16string units = utf8_to_utf16(normalize_path(path));
    for (char16_t& unit : units) {
        unit = upper_unit(unit);
    }
    return utf16_to_utf8(units);
}

} // namespace kestrin
