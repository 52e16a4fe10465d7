#pragma once
// How NTFS tells names apart: every UTF-16 unit is upper-cased through the volume's one-to-one
// table (Unicode's simple upper-case mapping of the Basic Multilingual Plane), and two names
// are one when their upper-cased units are equal. So "Ä.txt" and "ä.txt" are one name, and so
// are "µ" and "μ", while "straße" and "STRASSE" stay two, and characters outside the BMP (two
// surrogate units) are never folded.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrin::test {

// The comparison form of a name or path as NTFS sees it (UTF-8 in, UTF-8 out; a text that is
// not valid UTF-8 has its bad bytes replaced first).
[[nodiscard]] std::string ntfs_upper(std::string_view text);

// The number of UTF-16 units of a UTF-8 (WTF-8) text: what the system's length limits count.
[[nodiscard]] std::size_t utf16_length(std::string_view text);

} // namespace kestrin::test
