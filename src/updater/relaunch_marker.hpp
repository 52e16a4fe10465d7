#pragma once
// The relaunch marker: just before an update's installer takes over, the program records
// whether its window was showing; the next start reads and deletes the record and starts the
// same way (with its window, or in the tray), whatever arguments it was given. A record 15
// minutes old or older, or one that does not read, changes nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sys/file_system.hpp"
#include "sys/system.hpp"

namespace kestrin {

inline constexpr std::string_view RELAUNCH_FILE = "relaunch.json";
// A marker counts while its age is at most 899 whole seconds.
inline constexpr std::uint64_t RELAUNCH_MARKER_MAX_AGE = 900;

enum class RelaunchResult : std::uint8_t {
    none, // no fresh marker: the arguments stay as they are
    show, // start with the window
    hide  // start in the tray
};

// The result of a marker's bytes read at `now_unix` (Unix seconds): the bytes must be exactly
// one JSON value (no byte-order mark, nothing but white space after it); `time` counts only
// as an integer that fits 64 bits unsigned (else 0); a marker aged 900 s or more gives none;
// a fresh one gives show only when `show` is the literal true.
[[nodiscard]] RelaunchResult relaunch_result(std::string_view bytes, std::uint64_t now_unix);

// The compact text written: {"show":<bool>,"time":<now_unix>}.
[[nodiscard]] std::string relaunch_marker_text(bool show, std::uint64_t now_unix);

// Reads and consumes "relaunch.json" in the data folder: a file that cannot be read gives none
// and is left alone; one that was read is deleted whatever it holds (a failed delete is
// ignored).
[[nodiscard]] RelaunchResult read_relaunch_marker(const FileSystem& fs, const System& system);

// Writes the marker with the wall clock's Unix seconds, in one write that creates the file or
// replaces its content (no temporary file: the installer may end the process at any moment
// after this, and a half-written marker only reads as none). The data folder is created
// first. Every failure is ignored.
void write_relaunch_marker(const FileSystem& fs, const System& system, bool show);

// Removes the marker; any failure, a missing file included, is ignored.
void delete_relaunch_marker(const FileSystem& fs, const System& system);

// Start-up's use of the result: none keeps the arguments; show and hide keep only the
// program's own path (the first argument), and hide then adds "--tray".
[[nodiscard]] std::vector<std::string> apply_relaunch(std::vector<std::string> args,
                                                      RelaunchResult result);

} // namespace kestrin
