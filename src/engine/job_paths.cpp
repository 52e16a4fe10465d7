/*
 * Splits Windows-style paths into a root and the components after it, and builds paths again from
 * them. root_length finds where the root ends for verbatim, share, drive and rooted forms.
 * components walks the text after the root and drops empty and "." parts. The public helpers build
 * on these two, and canonical_path resolves ".." against a list of parts that can start from a
 * current folder, which it first makes canonical itself.
 */
#include "engine/job_paths.hpp"

#include <vector>

namespace kestrin {
namespace {

bool is_sep(char c) noexcept {
    return c == '\\' || c == '/';
}

// Returns the index of the next separator at or after i, or the size when none follows.
std::size_t skip_component(std::string_view p, std::size_t i) {
    while (i < p.size() && !is_sep(p[i])) {
        ++i;
    }
    return i;
}

std::size_t take_sep(std::string_view p, std::size_t i) {
    return (i < p.size() && is_sep(p[i])) ? i + 1 : i;
}

// Matches "\\?\" and "\\.\" with either separator in each slash position.
bool starts_verbatim(std::string_view p) {
    return p.size() >= 4 && is_sep(p[0]) && is_sep(p[1]) && (p[2] == '?' || p[2] == '.') &&
           is_sep(p[3]);
}

// Returns the root's length, including its trailing separator when there is one. Examples:
// "\\?\C:\x" gives 7, "\\.\dev\x" gives 8, "C:x" gives 2 and "\x" gives 1. For
// "\\?\UNC\srv\share\x" the root ends after "share\". A share path with no share part ("\\srv")
// gives the whole length.
std::size_t root_length(std::string_view p) {
    if (starts_verbatim(p)) {
        if (p[2] == '?' && p.size() >= 8 && p.substr(4, 3) == "UNC" && is_sep(p[7])) {
            std::size_t i = skip_component(p, 8);
            if (i < p.size()) {
                i = skip_component(p, i + 1);
            }
            return take_sep(p, i);
        }
        if (p[2] == '?' && p.size() >= 6 && p[5] == ':') {
            return take_sep(p, 6);
        }
        return take_sep(p, skip_component(p, 4));
    }
    if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {
        std::size_t i = skip_component(p, 2);
        if (i < p.size()) {
            i = skip_component(p, i + 1);
        }
        return take_sep(p, i);
    }
    if (p.size() >= 2 && p[1] == ':') {
        return take_sep(p, 2);
    }
    if (!p.empty() && is_sep(p[0])) {
        return 1;
    }
    return 0;
}

struct Component {
    std::size_t pos;
    std::string_view text;
};

std::vector<Component> components(std::string_view p) {
    std::vector<Component> out;
    std::size_t i = root_length(p);
    // A doubled separator yields an empty part, which is skipped. i = end + 1 may pass the size,
    // and that ends the loop.
    while (i < p.size()) {
        const std::size_t end = skip_component(p, i);
        const std::string_view c = p.substr(i, end - i);
        // pos is the part's offset in p, and parent_path uses it to cut the text.
        if (!c.empty() && c != ".") {
            out.push_back({i, c});
        }
        i = end + 1;
    }
    return out;
}

void resolve_into(std::vector<std::string>& parts, std::string_view rest) {
    for (const Component& c : components(rest)) {
        if (c.text == "..") {
            // A ".." with nothing before it is dropped, so resolution never climbs above the root.
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else {
            parts.emplace_back(c.text);
        }
    }
}

std::string with_backslashes(std::string_view p) {
    std::string s(p);
    for (char& c : s) {
        if (c == '/') {
            c = '\\';
        }
    }
    return s;
}

bool ascii_letter_equal(char a, char b) {
    auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(a) == lower(b);
}

} // namespace

std::string_view path_root(std::string_view path) {
    return path.substr(0, root_length(path));
}

std::optional<std::string_view> last_component(std::string_view path) {
    const auto parts = components(path);
    // A trailing ".." has no name of its own until it is resolved, so there is no last component.
    if (parts.empty() || parts.back().text == "..") {
        return std::nullopt;
    }
    return parts.back().text;
}

std::optional<std::string> parent_path(std::string_view path) {
    const auto parts = components(path);
    if (parts.empty()) {
        return std::nullopt;
    }
    const std::size_t root = root_length(path);
    std::size_t cut = parts.back().pos;
    // Trims separators before the last part, but never into the root. "C:\a" gives "C:\", and
    // "C:\a\\b" gives "C:\a".
    while (cut > root && is_sep(path[cut - 1])) {
        --cut;
    }
    return std::string(path.substr(0, cut));
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && !is_sep(out.back())) {
        out.push_back('\\');
    }
    out.append(name);
    return out;
}

std::size_t path_depth(std::string_view path) {
    return components(path).size();
}

std::string canonical_path(std::string_view path, std::string_view cwd) {
    std::string s = with_backslashes(path);
    // "\\?\UNC\srv\x" becomes "\\srv\x", and "\\?\C:\x" becomes "C:\x".
    if (s.rfind("\\\\?\\UNC\\", 0) == 0) {
        s = "\\\\" + s.substr(8);
    } else if (s.rfind("\\\\?\\", 0) == 0 && s.size() >= 6 && s[5] == ':') {
        s = s.substr(4);
    } else if (starts_verbatim(s)) {
        // Returns the text as given, without the '/' conversion.
        return std::string(path); // a device or volume path: taken literally
    }

    std::string root;               // without a trailing separator: "C:" or "\\srv\share"
    std::vector<std::string> parts; // resolved components
    std::string_view rest = s;

    // Sets root to cwd's canonical root with its separator removed (a bare "\" root becomes empty)
    // and seeds parts with cwd's components.
    auto take_base = [&](std::string_view base_text) {
        const std::string base = cwd.empty() ? std::string() : canonical_path(base_text, {});
        std::string_view b = base;
        std::string_view r = path_root(b);
        while (!r.empty() && r.back() == '\\' && r.size() > 1) {
            r.remove_suffix(1);
        }
        root = std::string(r == "\\" ? std::string_view() : r);
        resolve_into(parts, b.substr(path_root(b).size()));
    };

    // The share root is kept as "\\srv\share", without its separator.
    if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
        std::string_view r = path_root(s);
        rest = std::string_view(s).substr(r.size());
        while (!r.empty() && r.back() == '\\') {
            r.remove_suffix(1);
        }
        root = std::string(r);
    } else if (s.size() >= 2 && s[1] == ':') {
        if (s.size() >= 3 && s[2] == '\\') {
            root = s.substr(0, 2);
            rest = std::string_view(s).substr(3);
        } else {
            // Drive-relative: against cwd when cwd is on that drive, else the drive's root.
            rest = std::string_view(s).substr(2);
            // Example: cwd "c:\work" and "C:x" give root "C:" (the letter taken from the path),
            // parts [work], and then "C:\work\x".
            if (!cwd.empty() && cwd.size() >= 2 && cwd[1] == ':' &&
                ascii_letter_equal(cwd[0], s[0])) {
                take_base(cwd);
                root = s.substr(0, 2);
            } else {
                root = s.substr(0, 2);
            }
        }
    } else if (!s.empty() && s[0] == '\\') {
        // Rooted: the root of the current folder's drive or share.
        if (!cwd.empty()) {
            take_base(cwd);
            // A rooted path keeps only cwd's root. Example: cwd "\\srv\share\a" with "\x" gives
            // "\\srv\share\x".
            parts.clear();
        }
        rest = std::string_view(s).substr(1);
    } else if (!cwd.empty()) {
        take_base(cwd);
    }
    resolve_into(parts, rest);

    std::string out = root;
    // An empty cwd leaves "\x" as "\x" and "a\b" without a leading separator. An empty path
    // against cwd "C:\" gives "C:\".
    if (!root.empty() || (!s.empty() && s[0] == '\\')) {
        out.push_back('\\');
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out.push_back('\\');
        }
        out += parts[i];
    }
    return out;
}

} // namespace kestrin
