/*
 * Tests whether a folder is writable by creating a new hidden file there with CREATE_NEW.
 * ProbeFile then closes and deletes that file as the function returns.
 */
#include "shellx/write_probe.hpp"

#include <windows.h>

#include <string>

#include "shellx/win_text.hpp"

namespace kestrin::win32 {

namespace {

// The probe file while it exists: closed and deleted (a failed delete is ignored) on every way
// out of the probe.
class ProbeFile {
public:
    ProbeFile(std::wstring path, HANDLE handle) : path_(std::move(path)), handle_(handle) {}
    ProbeFile(const ProbeFile&) = delete;
    ProbeFile& operator=(const ProbeFile&) = delete;
    ~ProbeFile() {
        CloseHandle(handle_);
        (void)DeleteFileW(path_.c_str());
    }

private:
    std::wstring path_;
    HANDLE handle_;
};

} // namespace

bool can_write_folder(std::string_view folder) {
    std::string probe(folder);
    // "C:\" keeps its separator; "C:\Data" becomes "C:\Data\.kestrin-copier-1234.tmp" for process
    // 1234.
    if (probe.empty() || probe.back() != '\\') {
        probe += '\\';
    }
    // The process id keeps two running copies from probing with the same name.
    probe += ".kestrin-copier-" + std::to_string(GetCurrentProcessId()) + ".tmp";
    std::wstring path = long_path_wide(probe);
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Only a refusal as access denied answers false.
        return GetLastError() != ERROR_ACCESS_DENIED;
    }
    // Destroyed at the return below, so the handle is closed before the delete is attempted.
    const ProbeFile created(std::move(path), handle);
    return true;
}

} // namespace kestrin::win32
