// Volume and drive queries through Win32 calls. Roots and paths are passed unchanged.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <array>

#include "sys/win32/handles.hpp"
#include "sys/win32/volumes.hpp"
#include "sys/win32/wide.hpp"
#include "util/utf.hpp"

namespace kestrin::win32 {

namespace {

// Capacity for the mount point; a longer one makes GetVolumePathNameW fail, and its error is
// returned.
constexpr DWORD volume_path_units = 512;
// Capacity for the label and for the file system name, MAX_PATH + 1 = 261 units each.
constexpr DWORD volume_text_units = MAX_PATH + 1;
// Byte capacities for the two property answers; query_property cuts each answer to what the device
// returned.
constexpr DWORD device_descriptor_bytes = 1024;
constexpr DWORD seek_penalty_bytes = 16;
// Control code and query values matching IOCTL_STORAGE_QUERY_PROPERTY, StorageDeviceProperty,
// StorageDeviceSeekPenaltyProperty and PropertyStandardQuery of the Windows storage headers.
constexpr DWORD ioctl_storage_query_property = 0x2D1400;
constexpr DWORD storage_device_property = 0;
constexpr DWORD storage_device_seek_penalty_property = 7;
constexpr DWORD property_standard_query = 0;

// STORAGE_PROPERTY_QUERY: PropertyId, QueryType, AdditionalParameters[1] (12 bytes).
struct PropertyQuery {
    DWORD property_id;
    DWORD query_type;
    BYTE additional[4];
};
// Guards the layout the driver reads: two 4-byte fields and four parameter bytes.
static_assert(sizeof(PropertyQuery) == 12);

// A text with a NUL inside would be cut short at the system boundary; refused instead.
bool has_nul(std::string_view text) noexcept {
    return text.find('\0') != std::string_view::npos;
}

std::string buffer_text(const wchar_t* units, std::size_t count) {
    return wide_to_string(reinterpret_cast<const char16_t*>(units), count);
}

// One IOCTL_STORAGE_QUERY_PROPERTY; the bytes returned, or none when the call fails.
std::optional<std::vector<std::uint8_t>> query_property(HANDLE device, DWORD property,
                                                        DWORD capacity) {
    // A standard query asks for the property itself rather than whether it is supported; the extra
    // parameter bytes stay zero.
    PropertyQuery query{property, property_standard_query, {0, 0, 0, 0}};
    std::vector<std::uint8_t> out(capacity, 0);
    DWORD returned = 0;
    if (::DeviceIoControl(device, ioctl_storage_query_property, &query, sizeof query, out.data(),
                          capacity, &returned, nullptr) == FALSE) {
        return std::nullopt;
    }
    // The zero-filled buffer is cut to the reported byte count, never past capacity, so the caller
    // sees only the bytes the device returned.
    out.resize(std::min(returned, capacity));
    return out;
}

} // namespace

SysResult<std::string> Win32Volumes::volume_path_name(std::string_view path) const {
    if (has_nul(path)) {
        return SysResult<std::string>::failure(ERROR_INVALID_NAME);
    }
    std::array<wchar_t, volume_path_units> buffer{};
    // The path is converted only after the NUL check, since a NUL would end it early for the Win32
    // call.
    if (::GetVolumePathNameW(to_wide(path).c_str(), buffer.data(), volume_path_units) == FALSE) {
        return SysResult<std::string>::failure(static_cast<std::uint32_t>(::GetLastError()));
    }
    return SysResult<std::string>::success(buffer_text(buffer.data(), buffer.size()));
}

SysResult<DiskSpace> Win32Volumes::disk_space(std::string_view path) const {
    if (has_nul(path)) {
        return SysResult<DiskSpace>::failure(ERROR_INVALID_NAME);
    }
    ULARGE_INTEGER free_to_caller{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER total_free{};
    if (::GetDiskFreeSpaceExW(to_wide(path).c_str(), &free_to_caller, &total, &total_free) ==
        FALSE) {
        return SysResult<DiskSpace>::failure(static_cast<std::uint32_t>(::GetLastError()));
    }
    // Free bytes for the caller can be fewer than total free bytes when quotas apply.
    return SysResult<DiskSpace>::success(
        DiskSpace{free_to_caller.QuadPart, total.QuadPart, total_free.QuadPart});
}

SysResult<VolumeInformation> Win32Volumes::volume_information(std::string_view root) const {
    if (has_nul(root)) {
        return SysResult<VolumeInformation>::failure(ERROR_INVALID_NAME);
    }
    std::array<wchar_t, volume_text_units> label{};
    std::array<wchar_t, volume_text_units> file_system{};
    // Serial number, maximum component length and flags are not asked for.
    if (::GetVolumeInformationW(to_wide(root).c_str(), label.data(), volume_text_units, nullptr,
                                nullptr, nullptr, file_system.data(), volume_text_units) == FALSE) {
        return SysResult<VolumeInformation>::failure(static_cast<std::uint32_t>(::GetLastError()));
    }
    return SysResult<VolumeInformation>::success(
        VolumeInformation{buffer_text(label.data(), label.size()),
                          buffer_text(file_system.data(), file_system.size())});
}

std::uint32_t Win32Volumes::drive_type(std::string_view root) const {
    if (has_nul(root)) {
        // The same value GetDriveTypeW gives for a root that is not valid.
        return DRIVE_NO_ROOT_DIR;
    }
    return ::GetDriveTypeW(to_wide(root).c_str());
}

std::uint32_t Win32Volumes::logical_drives() const {
    // Bit 0 stands for drive A, bit 1 for B and so on; 0 means the call failed.
    return ::GetLogicalDrives();
}

StorageQuery Win32Volumes::query_storage(char letter) const {
    StorageQuery answer;
    // Builds \\.\X: for the letter; going through unsigned char keeps a byte above 0x7F from
    // widening to a negative value.
    const wchar_t device_path[] = {
        L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(static_cast<unsigned char>(letter)),
        L':',  L'\0'};
    // Desired access 0 asks for neither read nor write, which the property queries do not need.
    UniqueHandle device(::CreateFileW(device_path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    // An answer with opened false and no property bytes.
    if (!device) {
        return answer;
    }
    // Set once the device opens, even if both queries below fail; each query fills its own field
    // independently.
    answer.opened = true;
    answer.device_descriptor =
        query_property(device.get(), storage_device_property, device_descriptor_bytes);
    answer.seek_penalty =
        query_property(device.get(), storage_device_seek_penalty_property, seek_penalty_bytes);
    return answer;
}

} // namespace kestrin::win32
