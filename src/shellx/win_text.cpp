/*
 * Turns UTF-16 from Windows into text, reads window class names and extended-length paths, and
 * tests for an existing folder by opening a handle to it, which FileHandle closes on each return.
 * drop_com_error_info clears the thread's pending COM error object.
 */
#include "shellx/win_text.hpp"

#include <oleauto.h>

#include <cwchar>

#include "sys/win32/wide.hpp"
#include "util/path.hpp"
#include "util/utf.hpp"

namespace kestrin::win32 {

std::string units_to_text(const wchar_t* units, std::size_t count) {
    // wchar_t is two bytes on Windows, so its units can be read as char16_t unchanged.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return wide_to_string(reinterpret_cast<const char16_t*>(units), count);
}

std::string window_class_name(HWND window) {
    wchar_t buffer[128] = {};
    // Longer class names are cut to fit the buffer; 0 means the call failed.
    const int length = GetClassNameW(window, buffer, 128);
    if (length <= 0) {
        return {};
    }
    return units_to_text(buffer, static_cast<std::size_t>(length));
}

std::wstring long_path_wide(std::string_view path) {
    return to_wide(long_path(path));
}

namespace {

// Closes a file handle when it goes out of scope.
struct FileHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    // INVALID_HANDLE_VALUE may be wrapped; the destructor skips it.
    explicit FileHandle(HANDLE h) : handle(h) {}
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

} // namespace

bool is_existing_directory(std::string_view path) {
    if (path.empty()) {
        return false;
    }
    // Opening the path (not its link) and asking the handle follows symbolic links and
    // junctions to the folder they point at.
    const FileHandle file(CreateFileW(long_path_wide(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // Access 0 asks for no read or write rights. FILE_FLAG_BACKUP_SEMANTICS is what lets
    // CreateFileW open a folder at all. A missing path fails here.
    if (file.handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.handle, &info)) {
        return false;
    }
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void drop_com_error_info() noexcept {
    IErrorInfo* info = nullptr;
    // GetErrorInfo answers S_FALSE with a null pointer when nothing is pending.
    if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
        info->Release();
    }
}

} // namespace kestrin::win32
