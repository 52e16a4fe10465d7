#pragma once
// The per-user data folder and the one rule by which the settings and history files are read
// and written: read whole, one leading byte-order mark skipped, parsed strictly, any failure
// making the file count as absent; written whole through "<name>.tmp", flushed to disk, then
// moved over the stored file, every failure dropped.
//
// A stored file that exists but does not read is kept as "<name>.bad" before a write first
// replaces it, so that a damaged file never silently takes the user's data with it. The same
// holds for a file that could not be loaded at start-up for any reason but its absence (held
// by a backup or antivirus tool, say) even when it reads again by the time of the write: the
// program then holds defaults, not the file's content, and must not write them over it. A
// kept copy is never written over: a later one goes to the next free name ("<name>.bad.2",
// "<name>.bad.3", ...), since the first may be the only copy of the user's older data.
//
// Another program may hold a stored file for a moment (a backup tool, a scanner): a read that
// meets a sharing or lock violation, and a replace that meets a sharing violation or access
// denied, are tried again a few times over about a third of a second (a load may be given a
// longer wait), waiting through System::sleep_for, before they count as failed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sys/file_system.hpp"
#include "sys/system.hpp"

namespace kestrin {

// The data folder: APPDATA (an empty value counts as unset), else the temporary folder,
// joined with the application identifier. Computed afresh; neither checked nor created.
[[nodiscard]] std::string data_dir(const System& system);

// base joined with name: a '\' between them unless base is empty or already ends in '\'
// or '/'.
[[nodiscard]] std::string join_data_path(std::string_view base, std::string_view name);

// The content without one leading EF BB BF.
[[nodiscard]] std::string_view skip_bom(std::string_view content) noexcept;

// How long a read or a replace waits for a stored file that another program holds, unless
// told otherwise.
inline constexpr std::chrono::milliseconds HELD_FILE_WAIT{300};

// How loading a stored file ended.
enum class StoredLoad : std::uint8_t {
    loaded,     // it read as its record
    absent,     // there is no such file
    unreadable, // it is there but does not read as its record, or cannot be read at all
    held,       // it is there, but another program held it for longer than the load waited
};

// Tells whether a stored file's text (after the byte-order mark) reads as its record.
using StoredTextCheck = std::function<bool(std::string_view text)>;

// The stored file's text after a leading byte-order mark, or none when it cannot be read.
[[nodiscard]] std::optional<std::string>
read_stored_text(const FileSystem& fs, const System& system, std::string_view name);

// Loads the stored file: its text (after a byte-order mark) goes to `load`, which answers
// whether it read as its record. A file that is there but cannot be read, or does not read,
// is noted as not loaded by the empty file "<name>.unloaded" beside it; the next write with a
// check then keeps the file it finds in place as a "<name>.bad" copy, whatever that file holds
// by then, and drops the note. A load that succeeds leaves a note alone: it may belong to the
// running instance, which loaded nothing. A file that another program holds is waited for up
// to `held_wait`.
StoredLoad load_stored_text(const FileSystem& fs, const System& system, std::string_view name,
                            const StoredTextCheck& load,
                            std::chrono::milliseconds held_wait = HELD_FILE_WAIT);

// Drops the note that the stored file was not loaded: for a program that has read the file
// after all and holds its content, so that its next write keeps no copy of it.
void forget_unloaded(const FileSystem& fs, const System& system, std::string_view name);

// Writes the text as the stored file. `reads_back` judges the file found in place: one that
// exists and does not read, or one noted as not loaded, is kept under the next free
// "<name>.bad" name first (and when it cannot be kept, the stored file is not replaced); an
// empty check keeps no copy.
// Nothing is reported.
void write_stored_text(const FileSystem& fs, const System& system, std::string_view name,
                       std::string_view text, const StoredTextCheck& reads_back);

} // namespace kestrin
