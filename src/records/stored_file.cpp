#include "records/stored_file.hpp"

#include "config/app_identity.hpp"
#include "sys/codes.hpp"
#include "sys/os_helpers.hpp"

namespace kestrin {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool is_not_found(std::uint32_t code) {
    return code == win_error::file_not_found || code == win_error::path_not_found;
}

// Keeps a stored file that exists but does not read as "<path>.bad". False when such a file
// is in place and could not be kept, so that the caller leaves it alone.
bool keep_unreadable(const FileSystem& fs, const std::string& path,
                     const StoredTextCheck& reads_back) {
    if (!reads_back) {
        return true; // the caller keeps no copies
    }
    const SysResult<std::string> current = fs.read_file(path);
    if (!current.ok() && is_not_found(current.error)) {
        return true; // nothing to keep
    }
    const std::string bad = path + ".bad";
    if (current.ok()) {
        if (reads_back(skip_bom(current.value))) {
            return true;
        }
        // A copy, so that the stored file stays in place until the new one replaces it.
        return fs.write_file(bad, current.value, true) == win_error::success;
    }
    // It exists but cannot be read now (in use, access denied): move it aside whole.
    return fs.move_file(path, bad, move_flag::replace_existing) == win_error::success;
}

} // namespace

std::string join_data_path(std::string_view base, std::string_view name) {
    std::string out(base);
    if (!out.empty() && out.back() != '\\' && out.back() != '/') {
        out += '\\';
    }
    out += name;
    return out;
}

std::string data_dir(const System& system) {
    std::optional<std::string> base = system.env("APPDATA");
    if (!base || base->empty()) {
        // An empty APPDATA would make the folder relative to wherever the program was
        // started (a user's folder, System32); the temporary folder is a safe home instead.
        SysResult<std::string> temp = system.temp_folder();
        base = temp.ok() ? std::move(temp.value) : std::string();
    }
    return join_data_path(*base, kAppIdentifier);
}

std::string_view skip_bom(std::string_view content) noexcept {
    if (content.size() >= kBom.size() && content.substr(0, kBom.size()) == kBom) {
        content.remove_prefix(kBom.size());
    }
    return content;
}

std::optional<std::string> read_stored_text(const FileSystem& fs, const System& system,
                                            std::string_view name) {
    SysResult<std::string> content = fs.read_file(join_data_path(data_dir(system), name));
    if (!content.ok()) {
        return std::nullopt;
    }
    if (content.value.size() >= kBom.size() &&
        std::string_view(content.value).substr(0, kBom.size()) == kBom) {
        content.value.erase(0, kBom.size());
    }
    return std::move(content.value);
}

void write_stored_text(const FileSystem& fs, const System& system, std::string_view name,
                       std::string_view text, const StoredTextCheck& reads_back) {
    const std::string dir = data_dir(system);
    (void)create_folders(fs, dir); // a failure shows in the writes below
    const std::string path = join_data_path(dir, name);
    const std::string temp = path + ".tmp";
    // Flushed before the rename: after a power cut the stored file is then either the old
    // one or the complete new one, never an empty or zero-filled one.
    if (fs.write_file(temp, text, true) != win_error::success) {
        return;
    }
    if (!keep_unreadable(fs, path, reads_back)) {
        return;
    }
    (void)fs.move_file(temp, path, move_flag::replace_existing);
}

} // namespace kestrin
