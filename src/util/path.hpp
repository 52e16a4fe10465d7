#pragma once
// Portable path helpers. Paths are UTF-8 texts (WTF-8 where a Windows name holds an unpaired
// surrogate, see utf.hpp). Where a path "becomes text" for comparison or display, unpaired
// surrogates turn into U+FFFD.
#include <string>
#include <string_view>

namespace kestrin {

// The extended-length form that every file-system call uses. The first rule that fits:
//   "\\?\..." and "\\.\..." unchanged; "\\srv\share" -> "\\?\UNC\srv\share";
//   a second UTF-16 unit ':' (any first unit) -> "\\?\" + path; anything else unchanged.
// Nothing else changes: '/', '.', '..' stay and nothing is made absolute.
[[nodiscard]] std::string long_path(std::string_view path);
[[nodiscard]] std::u16string long_path(std::u16string_view path);

// The path as text: WTF-8 surrogates (and any invalid byte) become U+FFFD.
[[nodiscard]] std::string path_text(std::string_view path);

// The comparison form: as text, '/' -> '\', full Unicode lower case, one leading "\\?\"
// dropped, every trailing '\' dropped. 'C:\Data\' and 'c:/data' both give 'c:\data'.
[[nodiscard]] std::string normalize_path(std::string_view path);

// The normal forms are equal.
[[nodiscard]] bool same_path(std::string_view a, std::string_view b);

// a is b, or lies below b: normal(a) == normal(b), or begins with normal(b) + '\'.
[[nodiscard]] bool is_same_or_inside(std::string_view a, std::string_view b);

// What volume_root gives when the system cannot tell the volume: the path as text; when its
// second byte is ':' its first two characters and '\', else the whole text; upper-cased with
// the full Unicode mapping ('c:\x\y' -> 'C:\', 'straße' -> 'STRASSE').
[[nodiscard]] std::string volume_root_fallback(std::string_view path);

// What volume_root gives when the system names the volume: the text, upper-cased.
[[nodiscard]] std::string volume_root_from_text(std::string_view volume_path);

} // namespace kestrin
