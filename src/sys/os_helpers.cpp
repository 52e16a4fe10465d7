// Path and error-text helpers that ask the system through the seam.
#include "sys/os_helpers.hpp"

#include <cstddef>
#include <optional>
#include <vector>

#include "util/error_text.hpp"
#include "util/path.hpp"
#include "util/unicode_case.hpp"

namespace kestrin {

namespace {

// Decodes the UTF-8 sequence that ends just before `end`; answers its start, or end - 1
// for a stray byte (which then counts as no white space).
std::size_t previous_char_start(std::string_view text, std::size_t end, char32_t& cp) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    const auto lead = static_cast<unsigned char>(text[start]);
    std::size_t len = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        len = 1;
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        len = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4;
        value = lead & 0x07;
    }
    if (len == 0 || start + len != end) {
        cp = 0xFFFD;
        return end - 1;
    }
    for (std::size_t i = start + 1; i < end; ++i) {
        value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    cp = value;
    return start;
}

// The text without Unicode White_Space at its end.
std::string_view trim_end_space(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        char32_t cp = 0;
        const std::size_t start = previous_char_start(text, end, cp);
        if (!is_unicode_white_space(cp)) {
            break;
        }
        end = start;
    }
    return text.substr(0, end);
}

// The system's message for a code with its trailing white space removed, or the fall-back
// text when the system has none or gives one that is not valid UTF-16.
std::string system_message_text(const System& system, std::uint32_t code) {
    const SystemMessage message = system.system_message(code);
    if (message.error != 0) {
        return format_message_failed_text(code, message.error);
    }
    if (!message.valid_utf16) {
        return format_message_invalid_utf16_text(code);
    }
    return std::string(trim_end_space(message.text));
}

// Where the root of a path ends: the length of its prefix ("C:", "\\?\C:", "\\srv\share",
// "\\?\UNC\srv\share", "\\?\Volume{..}", "\\.\device", "\") that is never created.
struct PathShape {
    std::size_t prefix = 0;
    bool verbatim = false; // "\\?\" or "\\.\": only '\' separates
};

bool starts_with(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

// The end of `count` components after `from` (separators '\' only), or the text's end.
std::size_t skip_components(std::string_view path, std::size_t from, int count, bool verbatim) {
    std::size_t pos = from;
    for (int i = 0; i < count; ++i) {
        std::size_t sep = std::string_view::npos;
        for (std::size_t j = pos; j < path.size(); ++j) {
            if (path[j] == '\\' || (!verbatim && path[j] == '/')) {
                sep = j;
                break;
            }
        }
        if (sep == std::string_view::npos) {
            return path.size();
        }
        pos = (i + 1 < count) ? sep + 1 : sep;
    }
    return pos;
}

bool is_sep(char c, bool verbatim) {
    return c == '\\' || (!verbatim && c == '/');
}

PathShape shape_of(std::string_view path) {
    PathShape shape;
    if (starts_with(path, "\\\\?\\") || starts_with(path, "\\\\.\\")) {
        shape.verbatim = true;
        const std::string_view rest = path.substr(4);
        if (rest.size() >= 4 && (rest[0] == 'U' || rest[0] == 'u') &&
            (rest[1] == 'N' || rest[1] == 'n') && (rest[2] == 'C' || rest[2] == 'c') &&
            rest[3] == '\\') {
            shape.prefix = skip_components(path, 8, 2, true);
        } else if (rest.size() >= 2 && rest[1] == ':') {
            shape.prefix = 6;
        } else {
            shape.prefix = skip_components(path, 4, 1, true);
        }
        return shape;
    }
    if (path.size() >= 2 && is_sep(path[0], false) && is_sep(path[1], false)) {
        shape.prefix = skip_components(path, 2, 2, false);
        return shape;
    }
    if (path.size() >= 2 && path[1] == ':') {
        shape.prefix = 2;
        return shape;
    }
    return shape;
}

// The folder that holds `path`, or none when `path` is a root or a single relative name.
std::optional<std::string> parent_of(std::string_view path) {
    const PathShape shape = shape_of(path);
    std::size_t end = path.size();
    while (end > shape.prefix && is_sep(path[end - 1], shape.verbatim)) {
        --end;
    }
    if (end <= shape.prefix) {
        return std::nullopt;
    }
    std::size_t sep = end;
    while (sep > shape.prefix && !is_sep(path[sep - 1], shape.verbatim)) {
        --sep;
    }
    if (sep == shape.prefix && (sep == 0 || !is_sep(path[sep - 1], shape.verbatim))) {
        // No separator after the root: a relative name, or a drive-relative "C:a".
        if (shape.prefix == 0) {
            return std::nullopt;
        }
        return std::string(path.substr(0, shape.prefix));
    }
    std::size_t cut = sep - 1; // the separator before the last component
    while (cut > shape.prefix && is_sep(path[cut - 1], shape.verbatim)) {
        --cut;
    }
    if (cut <= shape.prefix) {
        // Directly below the root: keep the root's own separator ("C:", "\srv\share").
        return std::string(path.substr(0, shape.prefix + 1));
    }
    return std::string(path.substr(0, cut));
}

bool is_existing_folder(const FileSystem& fs, std::string_view path) {
    const auto attributes = fs.attributes(path);
    return attributes.ok() && (attributes.value & file_attr::directory) != 0;
}

} // namespace

std::string volume_root(const Volumes& volumes, std::string_view path) {
    const auto name = volumes.volume_path_name(path);
    if (name.ok()) {
        return volume_root_from_text(name.value);
    }
    return volume_root_fallback(path);
}

bool path_exists(const FileSystem& fs, std::string_view path) {
    return fs.attributes(long_path(path)).ok();
}

std::string os_error_text(const System& system, std::uint32_t code) {
    return os_error_text_from_message(system_message_text(system, code), code);
}

std::string os_error_standard_text(const System& system, std::uint32_t code) {
    return standard_error_text(system_message_text(system, code), code);
}

std::uint32_t create_folders(const FileSystem& fs, std::string_view path) {
    if (path.empty()) {
        return win_error::path_not_found;
    }
    // Walk up until a folder can be created or already exists, then create the rest on
    // the way back down.
    std::vector<std::string> missing;
    std::string current(path);
    for (;;) {
        const std::uint32_t error = fs.create_folder(current);
        if (error == 0 || is_existing_folder(fs, current)) {
            break;
        }
        if (error != win_error::path_not_found) {
            return error;
        }
        auto parent = parent_of(current);
        if (!parent || *parent == current) {
            return error;
        }
        missing.push_back(std::move(current));
        current = std::move(*parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const std::uint32_t error = fs.create_folder(*it);
        if (error != 0 && !is_existing_folder(fs, *it)) {
            return error;
        }
    }
    return 0;
}

} // namespace kestrin
