/*
 * Rewrites paths into the Windows extended-length form and reduces them to text for comparison.
 * long_path has UTF-8 and UTF-16 overloads with the same rules. path_text replaces bad bytes and
 * surrogates with U+FFFD. normalize_path builds on path_text and gives the form that same_path and
 * is_same_or_inside compare. The volume_root helpers upper-case that text instead.
 */
#include "util/path.hpp"

#include "util/unicode_case.hpp"
#include "util/utf.hpp"

namespace kestrin {
namespace {

constexpr std::string_view kVerbatim = "\\\\?\\";
constexpr std::string_view kDevice = "\\\\.\\";
constexpr std::string_view kShare = "\\\\";
constexpr std::string_view kVerbatimUnc = "\\\\?\\UNC\\";

// Bytes of the first code point when it is one UTF-16 unit, else 0. A byte that is not
// valid UTF-8 turns into one unit (U+FFFD) on the way to UTF-16, so it counts as one.
std::size_t first_unit_bytes(std::string_view path) {
    char32_t cp = 0;
    const std::size_t used = decode_utf8_at(path, 0, cp, true);
    if (used == 0) {
        return 1;
    }
    // A four-byte code point is two UTF-16 units, so a ':' after it would be the third unit; 0
    // makes the caller leave such a path unchanged.
    return cp >= 0x10000 ? 0 : used;
}

} // namespace

std::string long_path(std::string_view path) {
    // These two prefixes are tested first because both also begin with two backslashes and would
    // otherwise take the UNC rewrite.
    if (path.starts_with(kVerbatim) || path.starts_with(kDevice)) {
        return std::string(path);
    }
    if (path.starts_with(kShare)) {
        std::string out(kVerbatimUnc);
        out.append(path.substr(kShare.size()));
        return out;
    }
    if (!path.empty()) {
        const std::size_t first = first_unit_bytes(path);
        // "C:x" has first = 1 and so becomes "\\?\C:x"; "é:" has first = 2 and is prefixed too,
        // which agrees with the UTF-16 overload's path[1] test.
        if (first != 0 && path.size() > first && path[first] == ':') {
            std::string out(kVerbatim);
            out.append(path);
            return out;
        }
    }
    return std::string(path);
}

std::u16string long_path(std::u16string_view path) {
    constexpr std::u16string_view verbatim = u"\\\\?\\";
    constexpr std::u16string_view device = u"\\\\.\\";
    constexpr std::u16string_view share = u"\\\\";
    if (path.starts_with(verbatim) || path.starts_with(device)) {
        return std::u16string(path);
    }
    if (path.starts_with(share)) {
        std::u16string out(u"\\\\?\\UNC\\");
        out.append(path.substr(share.size()));
        return out;
    }
    if (path.size() >= 2 && path[1] == u':') {
        std::u16string out(verbatim);
        out.append(path);
        return out;
    }
    return std::u16string(path);
}

std::string path_text(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    std::size_t i = 0;
    while (i < path.size()) {
        char32_t cp = 0;
        const std::size_t used = decode_utf8_at(path, i, cp, false);
        if (used == 0) {
            char32_t sur = 0;
            // A WTF-8 surrogate is decoded again with surrogates allowed, so one U+FFFD replaces
            // all three of its bytes.
            const std::size_t wtf = decode_utf8_at(path, i, sur, true);
            append_utf8(out, 0xFFFD);
            i += wtf == 0 ? 1 : wtf;
            continue;
        }
        out.append(path.substr(i, used));
        i += used;
    }
    return out;
}

std::string normalize_path(std::string_view path) {
    std::string text = path_text(path);
    for (char& c : text) {
        if (c == '/') {
            c = '\\';
        }
    }
    // path_text has already made every byte valid UTF-8, so to_lower_full converts the whole text.
    text = to_lower_full(text);
    std::string_view view(text);
    if (view.starts_with(kVerbatim)) {
        view.remove_prefix(kVerbatim.size());
    }
    // A root such as "C:\" ends up as "c:".
    while (!view.empty() && view.back() == '\\') {
        view.remove_suffix(1);
    }
    return std::string(view);
}

bool same_path(std::string_view a, std::string_view b) {
    return normalize_path(a) == normalize_path(b);
}

bool is_same_or_inside(std::string_view a, std::string_view b) {
    const std::string na = normalize_path(a);
    const std::string nb = normalize_path(b);
    if (na == nb) {
        return true;
    }
    // The separator test keeps "c:\data2" from counting as inside "c:\data"; because roots lose
    // their trailing '\', "c:\x" still lies inside "c:\".
    return na.size() > nb.size() && na.starts_with(nb) && na[nb.size()] == '\\';
}

std::string volume_root_fallback(std::string_view path) {
    std::string text = path_text(path);
    // The second byte is tested, so a first character of several bytes never counts as a drive.
    if (text.size() > 1 && text[1] == ':') {
        text.resize(2);
        text.push_back('\\');
    }
    return to_upper_full(text);
}

std::string volume_root_from_text(std::string_view volume_path) {
    return to_upper_full(path_text(volume_path));
}

} // namespace kestrin
