// The NTFS name comparison of the fakes.
#include "ntfs_case.hpp"

#include <algorithm>

#include "upper_ascii.hpp"
#include "util/unicode_case.hpp"
#include "util/utf.hpp"

namespace kestrin::test {
namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::string ntfs_upper(std::string_view text) {
    // Pure-ASCII text takes the byte-wise path, where upper_ascii gives what the full mapping
    // would. Any other text goes through to_upper_units.
    if (is_ascii(text)) {
        return upper_ascii(text);
    }
    return to_upper_units(text);
}

std::size_t utf16_length(std::string_view text) {
    // ASCII text has one UTF-16 unit per byte, so its size is the answer without converting.
    return is_ascii(text) ? text.size() : utf8_to_utf16(text).size();
}

} // namespace kestrin::test
