// The file system through Win32 calls. Paths are handed to the system as given.
#include <windows.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "sys/win32/backend.hpp"
#include "sys/win32/file_system.hpp"
#include "sys/win32/handles.hpp"
#include "sys/win32/wide.hpp"

namespace kestrin::win32 {

namespace {

// The high half fills the upper 32 bits; for example, high 1 and low 5 give 4294967301.
std::uint64_t join64(DWORD high, DWORD low) noexcept {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// FILETIME's two halves joined into the single 100 ns count that FileStat and DirEntry hold.
std::uint64_t filetime(const FILETIME& ft) noexcept {
    return join64(ft.dwHighDateTime, ft.dwLowDateTime);
}

// A text with a NUL inside would be cut short at the system boundary and name another path;
// such paths are refused instead.
bool has_nul(std::string_view text) noexcept {
    return text.find('\0') != std::string_view::npos;
}

// A name that FindFirstFileW would take as a pattern rather than as one name.
bool has_wildcard(std::string_view path) noexcept {
    // Only the last component is checked, after the last '\' or '/': "C:\a*b\c.txt" passes because
    // the '*' sits in a folder name, while "C:\a\*.txt" is refused.
    const std::size_t cut = path.find_last_of("\\/");
    const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    return name.find_first_of("*?<>\"") != std::string_view::npos;
}

std::uint32_t last_error() noexcept {
    // Must be read right after the failing call, since later system calls may overwrite the
    // thread's last error.
    return static_cast<std::uint32_t>(::GetLastError());
}

// A folder entry as FindFirstFileW or FindNextFileW reports it.
DirEntry entry_of(const WIN32_FIND_DATAW& data) {
    DirEntry entry;
    entry.name = from_wide(data.cFileName);
    entry.attributes = data.dwFileAttributes;
    entry.size = join64(data.nFileSizeHigh, data.nFileSizeLow);
    entry.creation_time = filetime(data.ftCreationTime);
    entry.last_write_time = filetime(data.ftLastWriteTime);
    // dwReserved0 carries the reparse tag only when the reparse-point attribute is set; otherwise
    // 0 is kept, as DirEntry promises.
    entry.reparse_tag =
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? data.dwReserved0 : 0;
    return entry;
}

// The reparse tag of an open file, 0 when it cannot be read.
std::uint32_t reparse_tag_of(HANDLE file) noexcept {
    FILE_ATTRIBUTE_TAG_INFO info{};
    // A failed tag query answers 0, so stat still succeeds with the tag left unknown rather than
    // failing as a whole.
    if (::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info) == FALSE) {
        return 0;
    }
    return info.ReparseTag;
}

// The reparse tag of a path as a directory listing reports it, 0 when it cannot be read.
std::uint32_t listed_reparse_tag(const std::wstring& path) noexcept {
    WIN32_FIND_DATAW data{};
    // Used by stat's fallback when no handle could be opened: the listing entry of the path itself
    // still carries the tag. FindExInfoBasic skips the short name, which is not needed here.
    FindHandle find(::FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                       nullptr, 0));
    if (!find.valid()) {
        return 0;
    }
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? data.dwReserved0 : 0;
}

// Holds the handle moved in by open_read, so only this reader reads through it; size and read both
// use that one handle.
class Win32Reader final : public FileReader {
public:
    explicit Win32Reader(UniqueHandle file) : file_(std::move(file)) {}

    SysResult<std::uint64_t> size() override {
        LARGE_INTEGER length{};
        if (::GetFileSizeEx(file_.get(), &length) == FALSE) {
            return SysResult<std::uint64_t>::failure(last_error());
        }
        return SysResult<std::uint64_t>::success(static_cast<std::uint64_t>(length.QuadPart));
    }

    SysResult<std::size_t> read(void* buffer, std::size_t count) override {
        // ReadFile takes a DWORD count, so a request is capped at 1 GiB; a larger count would
        // otherwise be cut by the cast. The caller gets fewer bytes and reads again.
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
        DWORD got = 0;
        if (::ReadFile(file_.get(), buffer, ask, &got, nullptr) == FALSE) {
            const std::uint32_t error = last_error();
            // End of file reported as an error is answered like a zero-byte read, so callers see
            // one end-of-file signal.
            if (error == ERROR_HANDLE_EOF) {
                return SysResult<std::size_t>::success(0);
            }
            return SysResult<std::size_t>::failure(error);
        }
        return SysResult<std::size_t>::success(got);
    }

private:
    UniqueHandle file_;
};

// What CopyFileExW hands to its progress routine: the caller's callback.
struct CopyContext {
    // Points at copy_file's own argument; the context lives on copy_file's stack for as long as
    // CopyFileExW runs.
    const CopyProgress* progress;
};

DWORD CALLBACK copy_progress_routine(LARGE_INTEGER total_size, LARGE_INTEGER transferred,
                                     LARGE_INTEGER /*stream_size*/,
                                     LARGE_INTEGER /*stream_transferred*/, DWORD /*stream*/,
                                     DWORD /*reason*/, HANDLE /*source*/, HANDLE /*target*/,
                                     LPVOID data) {
    // `data` is the CopyContext that copy_file passes, and it is only passed when the callback is
    // not empty.
    const auto* context = static_cast<const CopyContext*>(data);
    try {
        // The interface takes unsigned counts, so a negative value from the system is answered as
        // 0.
        const auto total =
            total_size.QuadPart > 0 ? static_cast<std::uint64_t>(total_size.QuadPart) : 0;
        const auto done =
            transferred.QuadPart > 0 ? static_cast<std::uint64_t>(transferred.QuadPart) : 0;
        // The enum's values match PROGRESS_CONTINUE, PROGRESS_CANCEL, PROGRESS_STOP and
        // PROGRESS_QUIET, so the answer passes straight through the cast.
        return static_cast<DWORD>((*context->progress)(total, done));
    } catch (...) {
        // Nothing may unwind through the system's copy engine.
        return PROGRESS_CANCEL;
    }
}

} // namespace

// GetFileAttributesW signals failure with INVALID_FILE_ATTRIBUTES, and the reason then comes from
// the last error.
SysResult<std::uint32_t> Win32FileSystem::attributes(std::string_view path) const {
    if (has_nul(path)) {
        return SysResult<std::uint32_t>::failure(ERROR_INVALID_NAME);
    }
    const DWORD attributes = ::GetFileAttributesW(to_wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return SysResult<std::uint32_t>::failure(last_error());
    }
    return SysResult<std::uint32_t>::success(attributes);
}

SysResult<FileStat> Win32FileSystem::stat(std::string_view path, LinkMode mode) const {
    using R = SysResult<FileStat>;
    if (has_nul(path)) {
        return R::failure(ERROR_INVALID_NAME);
    }
    // Converted once and kept, because the fallback path and listed_reparse_tag reuse the same
    // wide path.
    const std::wstring wide = to_wide(path);
    // No access rights: only the metadata is read. Backup semantics let folders open.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (mode == LinkMode::no_follow) {
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    }
    // Sharing read, write and delete keeps this metadata-only open out of the way of other
    // programs that hold the file.
    UniqueHandle file(::CreateFileW(wide.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr));
    if (!file) {
        // Captured before GetFileAttributesExW runs, which would otherwise overwrite it; this is
        // the error answered when the fallback does not apply.
        const std::uint32_t error = last_error();
        // Some system files refuse to be opened even without access rights; the attribute
        // query still answers for them (it does not follow links, so only for non-links).
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // In follow mode, a reparse point's attributes would describe the link rather than its
        // target, so such a path answers the original open error instead.
        if ((error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) &&
            ::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) != FALSE &&
            ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
             mode == LinkMode::no_follow)) {
            FileStat st;
            st.attributes = data.dwFileAttributes;
            st.size = join64(data.nFileSizeHigh, data.nFileSizeLow);
            st.creation_time = filetime(data.ftCreationTime);
            st.last_write_time = filetime(data.ftLastWriteTime);
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                // No handle is available here, so the tag is taken from a listing of the path.
                st.reparse_tag = listed_reparse_tag(wide);
            }
            return R::success(st);
        }
        return R::failure(error);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // Describes what was opened: the target in follow mode, and the link itself when
    // FILE_FLAG_OPEN_REPARSE_POINT was set.
    if (::GetFileInformationByHandle(file.get(), &info) == FALSE) {
        return R::failure(last_error());
    }
    FileStat st;
    st.attributes = info.dwFileAttributes;
    st.size = join64(info.nFileSizeHigh, info.nFileSizeLow);
    st.creation_time = filetime(info.ftCreationTime);
    st.last_write_time = filetime(info.ftLastWriteTime);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // The tag is queried only for reparse points; for anything else it stays 0, as FileStat
        // requires.
        st.reparse_tag = reparse_tag_of(file.get());
    }
    return R::success(st);
}

SysResult<FolderListing> Win32FileSystem::list_folder(std::string_view path) const {
    using R = SysResult<FolderListing>;
    if (has_nul(path)) {
        return R::failure(ERROR_INVALID_NAME);
    }
    std::wstring pattern = to_wide(path);
    // The pattern names every entry of the folder: "C:\data" becomes "C:\data\*" and "C:\" becomes
    // "C:\*", while an empty path becomes just "*".
    if (!pattern.empty() && pattern.back() != L'\\') {
        pattern += L'\\';
    }
    pattern += L'*';
    WIN32_FIND_DATAW data{};
    FindHandle find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    FolderListing entries;
    if (!find.valid()) {
        const std::uint32_t error = last_error();
        // An empty root folder has not even "." and "..": that is an empty listing.
        if (error == ERROR_FILE_NOT_FOUND) {
            // Checks the path itself, not the pattern. Only an existing folder turns
            // ERROR_FILE_NOT_FOUND into an empty listing; a missing path keeps the error.
            const DWORD attributes = ::GetFileAttributesW(to_wide(path).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                return R::success(std::move(entries));
            }
        }
        return R::failure(error);
    }
    do {
        const std::wstring_view name(data.cFileName);
        // `continue` in a do-while jumps to the condition, so FindNextFileW still advances past
        // "." and "..".
        if (name == L"." || name == L"..") {
            continue;
        }
        entries.push_back(entry_of(data));
    } while (::FindNextFileW(find.get(), &data) != FALSE);
    // FindNextFileW ends with ERROR_NO_MORE_FILES; any other error ends the listing early.
    // The entries read so far still count, but the caller must learn that the rest is
    // missing: a folder silently cut short would be reported as transferred whole.
    if (const std::uint32_t error = last_error(); error != ERROR_NO_MORE_FILES) {
        // A zero error would make complete() true, so ERROR_INVALID_FUNCTION is recorded instead
        // to keep the listing marked as cut short.
        entries.cut_short = error != 0 ? error : ERROR_INVALID_FUNCTION;
    }
    return R::success(std::move(entries));
}

SysResult<DirEntry> Win32FileSystem::find_entry(std::string_view path) const {
    using R = SysResult<DirEntry>;
    // FindFirstFileExW would treat a wildcard as a pattern and answer the first match, which is
    // some other entry than the one the path names.
    if (has_nul(path) || has_wildcard(path)) {
        return R::failure(ERROR_INVALID_NAME);
    }
    WIN32_FIND_DATAW data{};
    // Without the large-fetch flag, because only the first entry is ever read.
    FindHandle find(::FindFirstFileExW(to_wide(path).c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, 0));
    if (!find.valid()) {
        return R::failure(last_error());
    }
    return R::success(entry_of(data));
}

std::uint32_t Win32FileSystem::create_folder(std::string_view path) const {
    if (has_nul(path)) {
        return ERROR_INVALID_NAME;
    }
    if (::CreateDirectoryW(to_wide(path).c_str(), nullptr) == FALSE) {
        return last_error();
    }
    return 0;
}

// On a NUL it sets the last error itself, so that read_file's last_error() reports
// ERROR_INVALID_NAME like the other methods do.
UniqueHandle open_shared_read(std::string_view path) {
    if (has_nul(path)) {
        ::SetLastError(ERROR_INVALID_NAME);
        return UniqueHandle();
    }
    return UniqueHandle(::CreateFileW(to_wide(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

SysResult<std::string> Win32FileSystem::read_file(std::string_view path) const {
    using R = SysResult<std::string>;
    UniqueHandle file = open_shared_read(path);
    if (!file) {
        return R::failure(last_error());
    }
    LARGE_INTEGER length{};
    if (::GetFileSizeEx(file.get(), &length) == FALSE) {
        return R::failure(last_error());
    }
    std::string content;
    // The size is only a capacity hint: nothing is reserved for an empty file, and sizes from half
    // of size_t's range upward are not reserved at all.
    if (length.QuadPart > 0 &&
        static_cast<std::uint64_t>(length.QuadPart) < std::numeric_limits<std::size_t>::max() / 2) {
        content.reserve(static_cast<std::size_t>(length.QuadPart));
    }
    // Read to the end, whatever the size said: the file may grow or shrink meanwhile.
    std::vector<char> buffer(64 * 1024);
    // Reads 64 KiB at a time until ReadFile reports 0 bytes, which marks the end of file for this
    // synchronous handle.
    for (;;) {
        DWORD got = 0;
        if (::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                       nullptr) == FALSE) {
            return R::failure(last_error());
        }
        if (got == 0) {
            break;
        }
        content.append(buffer.data(), got);
    }
    return R::success(std::move(content));
}

std::uint32_t Win32FileSystem::write_file(std::string_view path, std::string_view data,
                                          bool flush_to_disk) const {
    if (has_nul(path)) {
        return ERROR_INVALID_NAME;
    }
    // CREATE_ALWAYS truncates an existing file. A share mode of 0 keeps other opens out while the
    // data is being written.
    UniqueHandle file(::CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return last_error();
    }
    std::size_t offset = 0;
    while (offset < data.size()) {
        // Each WriteFile is capped at 1 GiB for the DWORD count. Partial writes advance `offset`
        // and the loop resumes from there.
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(data.size() - offset, 1u << 30));
        DWORD written = 0;
        if (::WriteFile(file.get(), data.data() + offset, ask, &written, nullptr) == FALSE) {
            return last_error();
        }
        // A call that succeeds but writes nothing would loop forever, so it fails with
        // ERROR_WRITE_FAULT.
        if (written == 0) {
            return ERROR_WRITE_FAULT;
        }
        offset += written;
    }
    // The flush happens while the handle is still open; a flush failure is answered even though
    // all the data was written.
    if (flush_to_disk && ::FlushFileBuffers(file.get()) == FALSE) {
        return last_error();
    }
    // A failed close is reported rather than ignored, since buffered data may still fail to reach
    // the file there.
    if (!file.close()) {
        return last_error();
    }
    return 0;
}

std::uint32_t Win32FileSystem::move_file(std::string_view from, std::string_view to,
                                         std::uint32_t flags) const {
    if (has_nul(from) || has_nul(to)) {
        return ERROR_INVALID_NAME;
    }
    // `flags` passes unchanged to MoveFileExW as its MOVEFILE_* bits.
    if (::MoveFileExW(to_wide(from).c_str(), to_wide(to).c_str(), flags) == FALSE) {
        return last_error();
    }
    return 0;
}

std::uint32_t Win32FileSystem::delete_file(std::string_view path) const {
    if (has_nul(path)) {
        return ERROR_INVALID_NAME;
    }
    if (::DeleteFileW(to_wide(path).c_str()) == FALSE) {
        return last_error();
    }
    return 0;
}

std::uint32_t Win32FileSystem::remove_folder(std::string_view path) const {
    if (has_nul(path)) {
        return ERROR_INVALID_NAME;
    }
    if (::RemoveDirectoryW(to_wide(path).c_str()) == FALSE) {
        return last_error();
    }
    return 0;
}

std::uint32_t Win32FileSystem::set_attributes(std::string_view path,
                                              std::uint32_t attributes) const {
    if (has_nul(path)) {
        return ERROR_INVALID_NAME;
    }
    if (::SetFileAttributesW(to_wide(path).c_str(), attributes) == FALSE) {
        return last_error();
    }
    return 0;
}

std::uint32_t Win32FileSystem::copy_file(std::string_view from, std::string_view to,
                                         std::uint32_t flags, const CopyProgress& progress) const {
    if (has_nul(from) || has_nul(to)) {
        return ERROR_INVALID_NAME;
    }
    // The context lives on this stack frame, and CopyFileExW returns only after its last callback.
    CopyContext context{&progress};
    // With an empty callback, no routine is registered, so the copy engine makes no progress calls
    // at all.
    const BOOL ok = ::CopyFileExW(to_wide(from).c_str(), to_wide(to).c_str(),
                                  progress ? copy_progress_routine : nullptr,
                                  progress ? &context : nullptr, nullptr, flags);
    if (ok == FALSE) {
        return last_error();
    }
    return 0;
}

SysResult<std::unique_ptr<FileReader>> Win32FileSystem::open_read(std::string_view path) const {
    using R = SysResult<std::unique_ptr<FileReader>>;
    if (has_nul(path)) {
        return R::failure(ERROR_INVALID_NAME);
    }
    // FILE_FLAG_SEQUENTIAL_SCAN hints that the file will be read front to back, as verifying a
    // copy does.
    UniqueHandle file(::CreateFileW(to_wide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        return R::failure(last_error());
    }
    return R::success(std::make_unique<Win32Reader>(std::move(file)));
}

SysResult<std::string> Win32FileSystem::full_path(std::string_view path) const {
    using R = SysResult<std::string>;
    if (has_nul(path)) {
        return R::failure(ERROR_INVALID_NAME);
    }
    const std::wstring wide = to_wide(path);
    std::wstring buffer(MAX_PATH, L'\0');
    // The needed length can change between calls, for example if the current folder changes, so
    // the buffer is regrown up to four times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()),
                                           buffer.data(), nullptr);
        if (n == 0) {
            return R::failure(last_error());
        }
        // On success n excludes the NUL, so n < size means the result fit. For example, with a
        // 260-unit buffer and a 300-unit result, the call returns 301; the buffer grows to 301,
        // and the next call returns 300.
        if (n < buffer.size()) {
            buffer.resize(n);
            return R::success(from_wide(buffer));
        }
        buffer.assign(n, L'\0'); // n counts the terminating NUL when the buffer was too small
    }
    // Reached only when every attempt found the buffer too small.
    return R::failure(ERROR_INSUFFICIENT_BUFFER);
}

} // namespace kestrin::win32
