#pragma once
// The file system as the engine, the records and the application see it. Production passes
// the Win32 backend (sys/win32/backend.hpp); tests pass the in-memory fake (tests/support).
//
// Paths are UTF-8 (WTF-8) texts handed to the system exactly as given: callers pass the
// extended-length form (long_path) where the file operation needs it, and the plain path
// where the plain path is meant. A path holding a NUL character is refused with
// win_error::invalid_name (the system would read it cut short, as another path). Every call
// answers a Windows error code (0 = success) or a SysResult; nothing throws. Every method
// may be called from any thread at any time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sys/codes.hpp"
#include "sys/result.hpp"

namespace kestrin {

// What a stat of one path tells.
struct FileStat {
    std::uint32_t attributes = 0;      // FILE_ATTRIBUTE_* bits
    std::uint64_t size = 0;            // bytes (0 for folders)
    std::uint64_t creation_time = 0;   // FILETIME: 100 ns units since 1601-01-01 UTC
    std::uint64_t last_write_time = 0; // FILETIME
    std::uint32_t reparse_tag = 0;     // the tag when attributes has reparse_point, else 0

    [[nodiscard]] bool is_directory() const noexcept {
        return (attributes & file_attr::directory) != 0;
    }
    [[nodiscard]] bool is_reparse_point() const noexcept {
        return (attributes & file_attr::reparse_point) != 0;
    }
    // A folder that is not a link to another name (see is_plain_folder).
    [[nodiscard]] bool is_folder() const noexcept {
        return is_plain_folder(attributes, reparse_tag);
    }
};

// One entry of a folder listing, as the listing itself reports it ("." and ".." left out).
struct DirEntry {
    std::string name; // the entry's own name, not a path
    std::uint32_t attributes = 0;
    std::uint64_t size = 0; // the listing's size: high and low halves joined
    std::uint64_t creation_time = 0;
    std::uint64_t last_write_time = 0;
    std::uint32_t reparse_tag = 0; // meaningful when attributes has reparse_point

    [[nodiscard]] bool is_directory() const noexcept {
        return (attributes & file_attr::directory) != 0;
    }
    // A folder entry that is a symbolic link, junction or mount point.
    [[nodiscard]] bool is_linked_folder() const noexcept {
        return kestrin::is_linked_folder(attributes, reparse_tag);
    }
};

// A folder's entries in the order the system lists them, and whether the listing reached its
// end. A listing that stopped early (FindNextFileW failing with anything but
// ERROR_NO_MORE_FILES) holds the entries read before the failure.
struct FolderListing : std::vector<DirEntry> {
    std::uint32_t cut_short = 0; // the error that ended the listing early; 0 when complete

    [[nodiscard]] bool complete() const noexcept { return cut_short == 0; }
};

// Whether a stat looks at the link itself or at what it points to.
enum class LinkMode {
    follow,   // a link is judged by its target (CreateFileW with backup semantics)
    no_follow // the link itself (its own attributes and reparse tag)
};

// The answer of a copy progress callback (PROGRESS_CONTINUE, _CANCEL, _STOP, _QUIET).
enum class CopyProgressAnswer : std::uint32_t {
    proceed = 0, // go on
    cancel = 1,  // stop, remove the partial target; the copy fails with request_aborted
    stop = 2,    // stop, keep the partial target; the copy fails with request_aborted
    quiet = 3    // go on without further callbacks
};

// Called by copy_file on the copying thread: once when the data stream starts (0 bytes) and
// after every chunk written. `total_size` is the source's size, `transferred` the bytes
// written so far. The Windows copy engine under Wine never calls it.
using CopyProgress =
    std::function<CopyProgressAnswer(std::uint64_t total_size, std::uint64_t transferred)>;

// An open file read from start to end (used to verify a copy).
class FileReader {
public:
    virtual ~FileReader() = default;
    // The file's length in bytes.
    [[nodiscard]] virtual SysResult<std::uint64_t> size() = 0;
    // Reads up to `count` bytes into `buffer`; answers the number read, 0 at the end of file.
    [[nodiscard]] virtual SysResult<std::size_t> read(void* buffer, std::size_t count) = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // GetFileAttributesW: the attributes of the path itself.
    [[nodiscard]] virtual SysResult<std::uint32_t> attributes(std::string_view path) const = 0;

    // Attributes, size, times and reparse tag, following links or not.
    [[nodiscard]] virtual SysResult<FileStat> stat(std::string_view path,
                                                   LinkMode mode = LinkMode::follow) const = 0;

    // Every entry of a folder in the order the system lists them, without "." and "..".
    // Fails when the listing cannot be opened. A listing that breaks off later answers the
    // entries read so far with the error in `cut_short`, never as if it were complete.
    [[nodiscard]] virtual SysResult<FolderListing> list_folder(std::string_view path) const = 0;

    // FindFirstFileW on the path itself: the entry of its folder that the path names, as a
    // listing shows it. Its name is the entry's own, which differs from the path's last
    // component when that is another spelling the volume takes for it: other letter case, or
    // the entry's short (8.3) name. The path's last component may hold no wildcard ('*', '?',
    // '<', '>', '"'): such a path is refused with win_error::invalid_name.
    [[nodiscard]] virtual SysResult<DirEntry> find_entry(std::string_view path) const = 0;

    // CreateDirectoryW: one folder; already_exists when something of that name exists,
    // path_not_found when the parent is missing. (create_folders in sys/os_helpers.hpp
    // creates the missing parents too.)
    [[nodiscard]] virtual std::uint32_t create_folder(std::string_view path) const = 0;

    // The whole content of a file, read sharing read, write and delete, so that the read
    // stands in the way of no other program's access.
    [[nodiscard]] virtual SysResult<std::string> read_file(std::string_view path) const = 0;

    // Creates the file, or truncates an existing one, and writes all of `data`. With
    // `flush_to_disk` the data is flushed to the device (FlushFileBuffers) before the file
    // is closed. A failure may leave a partial file.
    [[nodiscard]] virtual std::uint32_t write_file(std::string_view path, std::string_view data,
                                                   bool flush_to_disk) const = 0;

    // MoveFileExW with move_flag bits (replace_existing, copy_allowed, write_through).
    [[nodiscard]] virtual std::uint32_t move_file(std::string_view from, std::string_view to,
                                                  std::uint32_t flags) const = 0;

    // DeleteFileW.
    [[nodiscard]] virtual std::uint32_t delete_file(std::string_view path) const = 0;

    // RemoveDirectoryW: an empty folder (or a folder link itself).
    [[nodiscard]] virtual std::uint32_t remove_folder(std::string_view path) const = 0;

    // SetFileAttributesW (file_attr::normal clears every settable attribute).
    [[nodiscard]] virtual std::uint32_t set_attributes(std::string_view path,
                                                       std::uint32_t attributes) const = 0;

    // CopyFileExW with copy_flag bits (fail_if_exists, allow_decrypted_destination,
    // no_buffering). `progress` may be empty. A copy stopped by the callback fails with
    // win_error::request_aborted.
    [[nodiscard]] virtual std::uint32_t copy_file(std::string_view from, std::string_view to,
                                                  std::uint32_t flags,
                                                  const CopyProgress& progress) const = 0;

    // Opens an existing file for reading, sharing read, write and delete, with the
    // sequential-scan hint.
    [[nodiscard]] virtual SysResult<std::unique_ptr<FileReader>>
    open_read(std::string_view path) const = 0;

    // GetFullPathNameW: the absolute form of a path ('/' turned into '\', "." and ".."
    // resolved, a relative path joined to the current folder).
    [[nodiscard]] virtual SysResult<std::string> full_path(std::string_view path) const = 0;
};

} // namespace kestrin
