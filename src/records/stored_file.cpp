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

// The stored file's content after a leading byte-order mark, or the error of reading it.
SysResult<std::string> read_stored(const FileSystem& fs, const std::string& path) {
    SysResult<std::string> content = fs.read_file(path);
    if (content.ok()) {
        content.value.erase(0, content.value.size() - skip_bom(content.value).size());
    }
    return content;
}

// The note beside a stored file that was there but could not be loaded.
std::string unloaded_note(const std::string& path) {
    return path + ".unloaded";
}

// Keeps a stored file that exists but does not read, or that was noted as not loaded, as
// "<path>.bad". False when such a file is in place and could not be kept, so that the caller
// leaves it alone.
bool keep_unreadable(const FileSystem& fs, const std::string& path,
                     const StoredTextCheck& reads_back) {
    if (!reads_back) {
        return true; // the caller keeps no copies
    }
    const std::string note = unloaded_note(path);
    const bool unloaded = fs.attributes(note).ok();
    const SysResult<std::string> current = fs.read_file(path);
    const std::string bad = path + ".bad";
    bool kept = true; // nothing to keep
    if (current.ok()) {
        // A file that was not loaded is kept even when it reads now: what is about to be
        // written did not come from it.
        if (!unloaded && reads_back(skip_bom(current.value))) {
            return true;
        }
        // A copy, so that the stored file stays in place until the new one replaces it.
        kept = fs.write_file(bad, current.value, true) == win_error::success;
    } else if (!is_not_found(current.error)) {
        // It exists but cannot be read now (in use, access denied): move it aside whole.
        kept = fs.move_file(path, bad, move_flag::replace_existing) == win_error::success;
    }
    if (kept && unloaded) {
        (void)fs.delete_file(note); // left behind, it costs one more copy at the next write
    }
    return kept;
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
    SysResult<std::string> content = read_stored(fs, join_data_path(data_dir(system), name));
    if (!content.ok()) {
        return std::nullopt;
    }
    return std::move(content.value);
}

bool load_stored_text(const FileSystem& fs, const System& system, std::string_view name,
                      const StoredTextCheck& load) {
    const std::string path = join_data_path(data_dir(system), name);
    const SysResult<std::string> content = read_stored(fs, path);
    if (content.ok() && load(content.value)) {
        return true;
    }
    if (!content.ok() && is_not_found(content.error)) {
        return false; // nothing there: the next write has nothing to keep
    }
    // Best effort: without the note, a file that still does not read at the next write is
    // kept all the same.
    (void)fs.write_file(unloaded_note(path), "", false);
    return false;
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
