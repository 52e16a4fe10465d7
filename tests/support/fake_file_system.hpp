#pragma once
// An in-memory file system for tests: folders, files with contents (or with a generated
// content of any size), attributes, times, links to folders and files, volumes told apart by
// their roots; faults scripted per operation, path and call; hooks that run inside a copy
// after a chosen chunk (to pause, skip or cancel at an exact point without sleeps); a log of
// every call. Thread-safe: no lock is held while a progress callback or a hook runs.
//
// Paths: "\\?\" and "\\?\UNC\" prefixes are understood; after such a prefix '/', "." and
// ".." are not allowed (invalid_name), as on Windows. Without one, '/' counts as '\' and
// "."/".." are resolved, and the path (made absolute) must obey the plain length limit: at
// most 259 UTF-16 units, 247 for a folder to be created, else filename_exced_range.
// Relative paths are taken against the current folder ("C:\" at first). Names compare as
// NTFS compares them: each UTF-16 unit upper-cased one to one ("Ä" and "ä" are one name,
// "ß" and "SS" two; see ntfs_case.hpp). The volume of a path is its drive letter or its
// "\\server\share". The test's own builders and lookers know no length limit.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/file_system.hpp"

namespace kestrin::test {

// The operations of FileSystem, for fault scripting and the call log. `read` is one read
// call of a FileReader.
enum class FsOp {
    attributes,
    stat,
    list_folder,
    create_folder,
    read_file,
    write_file,
    move_file,
    delete_file,
    remove_folder,
    set_attributes,
    copy_file,
    open_read,
    read,
    full_path,
    find_entry
};

// One call as the fake saw it (paths exactly as passed).
struct FsCall {
    FsOp op{};
    std::string path;      // the path, or the source of a move or copy
    std::string path2;     // the target of a move or copy, else empty
    std::uint32_t flags{}; // move or copy flags; attributes for set_attributes; else 0
    // In the call log: the code the call ended with (0 when it succeeded), once it has
    // returned. None while it runs, and in what an interceptor is shown. A call is logged as
    // it starts, so a call that a fault made fail is in the log too.
    std::optional<std::uint32_t> result{};
};

// Where a copy stands when a chunk hook runs.
struct ChunkEvent {
    std::string from;              // the source path as passed to copy_file
    std::string to;                // the target path as passed to copy_file
    std::uint64_t chunk = 0;       // 0 when the stream starts, then 1, 2, ... after each chunk
    std::uint64_t transferred = 0; // bytes written so far
    std::uint64_t total = 0;       // the source's size
};

// The content of a file that tests make large without holding it in memory: `size` bytes,
// byte i a function of `seed` and i (see generated_byte).
struct Generated {
    std::uint64_t size = 0;
    std::uint32_t seed = 0;

    friend bool operator==(const Generated&, const Generated&) = default;
};

[[nodiscard]] std::uint8_t generated_byte(std::uint32_t seed, std::uint64_t index) noexcept;
// Bytes offset .. offset + count - 1 of a generated content, written to `out`.
void generated_bytes(std::uint32_t seed, std::uint64_t offset, unsigned char* out,
                     std::size_t count) noexcept;

// What a copy that fails midway leaves at its target.
enum class LeftTarget {
    partial, // the chunks written before the failure stay, as a shorter file
    removed  // nothing: the system removed what it had written
};

class FakeFileSystem final : public FileSystem {
public:
    FakeFileSystem();
    ~FakeFileSystem() override;
    FakeFileSystem(const FakeFileSystem&) = delete;
    FakeFileSystem& operator=(const FakeFileSystem&) = delete;

    // ---- building the tree (missing parent folders are created; existing entries are
    // replaced). New files carry the archive attribute unless attributes are given.
    void add_folder(std::string_view path, std::uint32_t attributes = 0);
    void add_file(std::string_view path, std::string_view content,
                  std::optional<std::uint32_t> attributes = std::nullopt);
    void add_file(std::string_view path, Generated content,
                  std::optional<std::uint32_t> attributes = std::nullopt);
    // A junction (or, with reparse_tag::symlink, a symbolic link) to a folder: directory +
    // reparse point. Following it leads to `target`.
    void add_folder_link(std::string_view path, std::string_view target,
                         std::uint32_t tag = reparse_tag::mount_point);
    // A symbolic link to a file: a reparse point of size 0 whose target is `target`.
    void add_file_link(std::string_view path, std::string_view target,
                       std::uint32_t tag = reparse_tag::symlink);
    // A short (8.3) name of the entry at `path`: in the same folder, `short_name` names that
    // entry too for every call of the FileSystem (as a volume with short names does), while an
    // entry of the long name is there and none of the short name itself. Listings show only the
    // long name.
    void add_short_name(std::string_view path, std::string_view short_name);
    // Sets the raw attributes (the directory bit is kept as the entry is).
    void put_attributes(std::string_view path, std::uint32_t attributes);
    void put_times(std::string_view path, std::uint64_t creation, std::uint64_t last_write);
    void put_content(std::string_view path, std::string_view content);
    // Removes an entry and everything below it.
    void erase(std::string_view path);

    // Time stamp (FILETIME) given to files and folders created from now on.
    void set_now(std::uint64_t filetime);
    // The bytes copied between two progress callbacks (default 64 KiB).
    void set_chunk_size(std::uint64_t bytes);
    // The same for copies from the source `from` alone (a large file in a world of small
    // ones, so that it needs few chunks).
    void set_chunk_size(std::string_view from, std::uint64_t bytes);
    // The folder against which relative paths are resolved.
    void set_current_folder(std::string_view path);

    // ---- looking at the tree (no faults, not logged)
    [[nodiscard]] bool exists(std::string_view path) const;
    [[nodiscard]] bool is_folder_at(std::string_view path) const;
    // The content of a file (generated contents expanded), none for a folder or nothing.
    [[nodiscard]] std::optional<std::string> content(std::string_view path) const;
    [[nodiscard]] std::optional<std::uint64_t> size_of(std::string_view path) const;
    // The description of a file's generated content (a copy of a generated file, or the part
    // of it written so far, is generated too), none for a file with plain content or nothing.
    // Compares large files without expanding them.
    [[nodiscard]] std::optional<Generated> generated_content(std::string_view path) const;
    [[nodiscard]] std::optional<std::uint32_t> attributes_of(std::string_view path) const;
    [[nodiscard]] std::optional<std::uint64_t> last_write_of(std::string_view path) const;
    // The names directly inside a folder, in listing order.
    [[nodiscard]] std::vector<std::string> names_in(std::string_view path) const;
    // Every file below a folder as a path relative to it, sorted.
    [[nodiscard]] std::vector<std::string> files_below(std::string_view path) const;

    // ---- faults
    // `op` on `path` fails with `code`: on every call when `nth` is 0, else only on the
    // nth call of that operation on that path (1 = the first). Calls are counted per
    // operation and path from the moment the fault is added. A move or a copy counts as a
    // call on its source and on its target. The call changes nothing and is logged.
    void fail(FsOp op, std::string_view path, std::uint32_t code, std::uint32_t nth = 0);
    // The listing of folder `path` breaks off after `after` entries with `code`, as when
    // FindNextFileW fails partway: the entries before stay in the answer, which reports
    // `code` in cut_short. Counted like fail(): every listing when `nth` is 0, else the nth.
    void cut_listing(std::string_view path, std::size_t after, std::uint32_t code,
                     std::uint32_t nth = 0);
    // The copy from `from` fails with `code` while writing chunk `chunk` (1 = the first
    // chunk of data, written after the stream started; 0 = before the stream starts, the
    // target just created): chunks before it are written and reported, that one is not. The
    // target is left as `left` says. Counted like fail(), per copy of that source.
    void fail_copy_at(std::string_view from, std::uint64_t chunk, std::uint32_t code,
                      LeftTarget left, std::uint32_t nth = 0);
    // A general fault hook, asked before each call (after the scripted faults): an error
    // code makes the call fail with it. Runs without the fake's lock held.
    using Interceptor = std::function<std::optional<std::uint32_t>(const FsCall&)>;
    void intercept(Interceptor interceptor);
    // Drops every scripted fault, the interceptor and the chunk hooks.
    void clear_faults();
    // How many calls the scripted faults (fail, cut_listing, fail_copy_at) have acted on: a
    // call made to fail, a listing cut short, a copy broken off. A fault whose call never
    // comes (a copy that ends before the chosen chunk) leaves it unchanged. Not reset by
    // clear_faults.
    [[nodiscard]] std::uint32_t faults_fired() const;

    // ---- copy hooks
    // Runs `hook` inside copy_file of the source `from` when chunk `chunk` has been written
    // (0: when the stream starts), before the progress callback hears of it. An exception
    // thrown by a hook leaves copy_file (with the partial target in place); one thrown by
    // the progress callback cancels the copy, as the Win32 backend does.
    using ChunkHook = std::function<void(const ChunkEvent&)>;
    void on_chunk(std::string_view from, std::uint64_t chunk, ChunkHook hook);
    // Runs `hook` at every chunk of every copy (after the per-file hooks).
    void on_every_chunk(ChunkHook hook);

    // ---- call log
    [[nodiscard]] std::vector<FsCall> calls() const;
    void clear_calls();

    // ---- FileSystem
    [[nodiscard]] SysResult<std::uint32_t> attributes(std::string_view path) const override;
    [[nodiscard]] SysResult<FileStat> stat(std::string_view path,
                                           LinkMode mode = LinkMode::follow) const override;
    [[nodiscard]] SysResult<FolderListing> list_folder(std::string_view path) const override;
    [[nodiscard]] SysResult<DirEntry> find_entry(std::string_view path) const override;
    [[nodiscard]] std::uint32_t create_folder(std::string_view path) const override;
    [[nodiscard]] SysResult<std::string> read_file(std::string_view path) const override;
    [[nodiscard]] std::uint32_t write_file(std::string_view path, std::string_view data,
                                           bool flush_to_disk) const override;
    [[nodiscard]] std::uint32_t move_file(std::string_view from, std::string_view to,
                                          std::uint32_t flags) const override;
    [[nodiscard]] std::uint32_t delete_file(std::string_view path) const override;
    [[nodiscard]] std::uint32_t remove_folder(std::string_view path) const override;
    [[nodiscard]] std::uint32_t set_attributes(std::string_view path,
                                               std::uint32_t attributes) const override;
    [[nodiscard]] std::uint32_t copy_file(std::string_view from, std::string_view to,
                                          std::uint32_t flags,
                                          const CopyProgress& progress) const override;
    [[nodiscard]] SysResult<std::unique_ptr<FileReader>>
    open_read(std::string_view path) const override;
    [[nodiscard]] SysResult<std::string> full_path(std::string_view path) const override;

    struct State; // the tree, faults, hooks and log behind one mutex

private:
    std::unique_ptr<State> state_;
};

} // namespace kestrin::test
