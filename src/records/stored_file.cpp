#include "records/stored_file.hpp"

#include <chrono>
#include <cstdint>

#include "config/app_identity.hpp"
#include "sys/codes.hpp"
#include "sys/os_helpers.hpp"

namespace kestrin {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Another program may hold a stored file for a moment: a backup or antivirus tool. A read or a
// replace that meets such a hold is tried again this far apart until its wait is spent.
constexpr std::chrono::milliseconds kHeldPause{25};

// Kept copies of one stored file: "<name>.bad", "<name>.bad.2", ... up to this many.
constexpr unsigned kMaxKeptCopies = 999;

bool is_not_found(std::uint32_t code) {
    return code == win_error::file_not_found || code == win_error::path_not_found;
}

// A read refused because another program holds the file for now.
bool is_held_for_read(std::uint32_t code) {
    return code == win_error::sharing_violation || code == win_error::lock_violation;
}

// A replace refused because another program has the stored file open (Windows refuses to
// replace a file with open handles with access denied, whatever they share).
bool is_held_for_replace(std::uint32_t code) {
    return code == win_error::sharing_violation || code == win_error::access_denied ||
           code == win_error::lock_violation;
}

// Runs `attempt` (which answers a Windows error code, or a SysResult) until it is no longer
// refused by a passing hold, or `wait` is spent; answers its last result.
template <class Attempt, class Held>
auto retry_while_held(const System& system, const Attempt& attempt, const Held& held,
                      std::chrono::milliseconds wait = HELD_FILE_WAIT) {
    const std::int64_t retries = wait / kHeldPause;
    auto result = attempt();
    for (std::int64_t i = 0; i < retries && held(result); ++i) {
        system.sleep_for(kHeldPause);
        result = attempt();
    }
    return result;
}

// The stored file's whole content, tried again while another program holds it.
SysResult<std::string> read_whole(const FileSystem& fs, const System& system,
                                  const std::string& path,
                                  std::chrono::milliseconds wait = HELD_FILE_WAIT) {
    return retry_while_held(
        system, [&] { return fs.read_file(path); },
        [](const SysResult<std::string>& r) { return !r.ok() && is_held_for_read(r.error); }, wait);
}

// The stored file's content after a leading byte-order mark, or the error of reading it.
SysResult<std::string> read_stored(const FileSystem& fs, const System& system,
                                   const std::string& path,
                                   std::chrono::milliseconds wait = HELD_FILE_WAIT) {
    SysResult<std::string> content = read_whole(fs, system, path, wait);
    if (content.ok()) {
        content.value.erase(0, content.value.size() - skip_bom(content.value).size());
    }
    return content;
}

// The note beside a stored file that was there but could not be loaded.
std::string unloaded_note(const std::string& path) {
    return path + ".unloaded";
}

// Puts `place` to work on "<path>.bad", "<path>.bad.2", ... until one name takes the copy.
// `place` must never write over an existing file (it answers already_exists or file_exists
// for a name that is taken): every kept copy may be the only one of the user's data.
bool keep_under_a_free_name(const std::string& path,
                            const std::function<std::uint32_t(const std::string&)>& place) {
    for (unsigned n = 1; n <= kMaxKeptCopies; ++n) {
        const std::string name = n == 1 ? path + ".bad" : path + ".bad." + std::to_string(n);
        const std::uint32_t result = place(name);
        if (result == win_error::success) {
            return true;
        }
        if (result != win_error::already_exists && result != win_error::file_exists) {
            return false;
        }
    }
    return false;
}

// Keeps a stored file that exists but does not read, or that was noted as not loaded, under
// the next free "<path>.bad" name. False when such a file is in place and could not be kept,
// so that the caller leaves it alone.
bool keep_unreadable(const FileSystem& fs, const System& system, const std::string& path,
                     const StoredTextCheck& reads_back) {
    if (!reads_back) {
        return true; // the caller keeps no copies
    }
    const std::string note = unloaded_note(path);
    const bool unloaded = fs.attributes(note).ok();
    const SysResult<std::string> current = read_whole(fs, system, path);
    bool kept = true; // nothing to keep
    if (current.ok()) {
        // A file that was not loaded is kept even when it reads now: what is about to be
        // written did not come from it.
        if (!unloaded && reads_back(skip_bom(current.value))) {
            return true;
        }
        // A copy, so that the stored file stays in place until the new one replaces it. It is
        // written whole beside the kept copies, then moved to a free name without replacing.
        const std::string copy = path + ".bad.tmp";
        kept = fs.write_file(copy, current.value, true) == win_error::success &&
               keep_under_a_free_name(
                   path, [&](const std::string& name) { return fs.move_file(copy, name, 0); });
        if (!kept) {
            (void)fs.delete_file(copy);
        }
    } else if (!is_not_found(current.error)) {
        // It exists but cannot be read now (in use, access denied): move it aside whole.
        kept = keep_under_a_free_name(
            path, [&](const std::string& name) { return fs.move_file(path, name, 0); });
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
    SysResult<std::string> content =
        read_stored(fs, system, join_data_path(data_dir(system), name));
    if (!content.ok()) {
        return std::nullopt;
    }
    return std::move(content.value);
}

StoredLoad load_stored_text(const FileSystem& fs, const System& system, std::string_view name,
                            const StoredTextCheck& load, std::chrono::milliseconds held_wait) {
    const std::string path = join_data_path(data_dir(system), name);
    const SysResult<std::string> content = read_stored(fs, system, path, held_wait);
    if (content.ok() && load(content.value)) {
        // A note found here stays: it may be the running instance's own (this may be
        // --register), and that instance holds no content of the file. Its next write keeps
        // the file once more and then drops the note.
        return StoredLoad::loaded;
    }
    if (!content.ok() && is_not_found(content.error)) {
        return StoredLoad::absent; // nothing there: the next write has nothing to keep
    }
    // Best effort: without the note, a file that still does not read at the next write is
    // kept all the same.
    (void)fs.write_file(unloaded_note(path), "", false);
    return !content.ok() && is_held_for_read(content.error) ? StoredLoad::held
                                                            : StoredLoad::unreadable;
}

void forget_unloaded(const FileSystem& fs, const System& system, std::string_view name) {
    (void)fs.delete_file(unloaded_note(join_data_path(data_dir(system), name)));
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
    if (!keep_unreadable(fs, system, path, reads_back)) {
        return;
    }
    // Another program reading the file for a moment (a scanner, this program's --register) makes
    // the replace fail; given up at once, the change would live only in memory.
    (void)retry_while_held(
        system, [&] { return fs.move_file(temp, path, move_flag::replace_existing); },
        [](std::uint32_t r) { return is_held_for_replace(r); });
}

} // namespace kestrin
