#pragma once
// Path and error-text helpers that ask the system through the seam.
#include <cstdint>
#include <string>
#include <string_view>

#include "sys/file_system.hpp"
#include "sys/system.hpp"
#include "sys/volumes.hpp"

namespace kestrin {

// The upper-cased root of the volume that holds the path: GetVolumePathNameW of the path as
// given (not its extended-length form); when that fails, the text rule of
// volume_root_fallback ('c:\x\y' -> 'C:\', 'relative\x' -> 'RELATIVE\X').
[[nodiscard]] std::string volume_root(const Volumes& volumes, std::string_view path);

// True when the attributes of the path's extended-length form can be read: files and folders
// alike; false for every failure, whatever its reason.
[[nodiscard]] bool path_exists(const FileSystem& fs, std::string_view path);

// The text shown for a Windows error code: the system's message without its trailing white
// space (or the "OS Error ..." fall-backs), with no numeric tail, trimmed at both ends.
[[nodiscard]] std::string os_error_text(const System& system, std::uint32_t code);

// The standard system-error text "{message} (os error {code})": the system's message (or its
// fall-back) with trailing white space removed, then the signed decimal code. Used where the
// numeric tail stays in (planner messages, "Couldn't verify the copy: {}").
[[nodiscard]] std::string os_error_standard_text(const System& system, std::uint32_t code);

// Creates a folder with every missing parent. Success (0) also when the folder exists
// already; otherwise the error of the first creation that failed. Understands the
// extended-length prefixes ("\\?\C:\", "\\?\UNC\srv\share\") and plain roots, which it
// never tries to create.
[[nodiscard]] std::uint32_t create_folders(const FileSystem& fs, std::string_view path);

} // namespace kestrin
