#pragma once
// Windows error codes, attribute bits and call flags as plain numbers, so that portable code,
// the fakes and the Win32 backend speak the same values without including Windows headers.
// The names are lower case on purpose: windows.h defines the upper-case ones as macros.
#include <cstdint>

namespace kestrin {

namespace win_error {
inline constexpr std::uint32_t success = 0;
inline constexpr std::uint32_t invalid_function = 1;
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t path_not_found = 3;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t invalid_handle = 6;
inline constexpr std::uint32_t not_enough_memory = 8;
inline constexpr std::uint32_t not_same_device = 17;
inline constexpr std::uint32_t write_protect = 19;
inline constexpr std::uint32_t not_ready = 21;
inline constexpr std::uint32_t crc = 23;
inline constexpr std::uint32_t sharing_violation = 32;
inline constexpr std::uint32_t lock_violation = 33;
inline constexpr std::uint32_t handle_eof = 38;
inline constexpr std::uint32_t not_supported = 50;
inline constexpr std::uint32_t bad_netpath = 53;
inline constexpr std::uint32_t file_exists = 80;
inline constexpr std::uint32_t invalid_parameter = 87;
inline constexpr std::uint32_t disk_full = 112;
inline constexpr std::uint32_t insufficient_buffer = 122;
inline constexpr std::uint32_t invalid_name = 123;
inline constexpr std::uint32_t dir_not_empty = 145;
inline constexpr std::uint32_t already_exists = 183;
inline constexpr std::uint32_t filename_exced_range = 206; // a plain path beyond MAX_PATH
inline constexpr std::uint32_t envvar_not_found = 203;
inline constexpr std::uint32_t directory = 267; // "The directory name is invalid" (not a folder)
inline constexpr std::uint32_t mr_mid_not_found = 317;
inline constexpr std::uint32_t request_aborted = 1235;
} // namespace win_error

namespace file_attr {
inline constexpr std::uint32_t readonly = 0x1;
inline constexpr std::uint32_t hidden = 0x2;
inline constexpr std::uint32_t system = 0x4;
inline constexpr std::uint32_t directory = 0x10;
inline constexpr std::uint32_t archive = 0x20;
inline constexpr std::uint32_t normal = 0x80;
inline constexpr std::uint32_t temporary = 0x100;
inline constexpr std::uint32_t reparse_point = 0x400;
inline constexpr std::uint32_t invalid = 0xFFFFFFFF; // INVALID_FILE_ATTRIBUTES
} // namespace file_attr

// Reparse tags: bit 29 marks a name surrogate (symbolic link, junction, mount point).
namespace reparse_tag {
inline constexpr std::uint32_t name_surrogate_bit = 0x20000000;
inline constexpr std::uint32_t mount_point = 0xA0000003; // junctions and volume mount points
inline constexpr std::uint32_t symlink = 0xA000000C;
} // namespace reparse_tag

// Flags of FileSystem::copy_file (the CopyFileExW values).
namespace copy_flag {
inline constexpr std::uint32_t fail_if_exists = 0x1;
inline constexpr std::uint32_t allow_decrypted_destination = 0x8;
inline constexpr std::uint32_t no_buffering = 0x1000;
} // namespace copy_flag

// Flags of FileSystem::move_file (the MoveFileExW values).
namespace move_flag {
inline constexpr std::uint32_t replace_existing = 0x1;
inline constexpr std::uint32_t copy_allowed = 0x2;
inline constexpr std::uint32_t write_through = 0x8;
} // namespace move_flag

// GetDriveTypeW answers.
namespace drive_type {
inline constexpr std::uint32_t unknown = 0;
inline constexpr std::uint32_t no_root_dir = 1;
inline constexpr std::uint32_t removable = 2;
inline constexpr std::uint32_t fixed = 3;
inline constexpr std::uint32_t remote = 4;
inline constexpr std::uint32_t cdrom = 5;
inline constexpr std::uint32_t ramdisk = 6;
} // namespace drive_type

// STORAGE_BUS_TYPE values that the drive survey tells apart.
namespace bus_type {
inline constexpr std::uint32_t unknown = 0;
inline constexpr std::uint32_t scsi = 1;
inline constexpr std::uint32_t ata = 3;
inline constexpr std::uint32_t usb = 7;
inline constexpr std::uint32_t sata = 11;
inline constexpr std::uint32_t sd = 12;
inline constexpr std::uint32_t mmc = 13;
inline constexpr std::uint32_t virtual_bus = 14;
inline constexpr std::uint32_t file_backed_virtual = 15;
inline constexpr std::uint32_t nvme = 17;
} // namespace bus_type

// True when a reparse tag marks a link to another name (IsReparseTagNameSurrogate).
[[nodiscard]] constexpr bool is_name_surrogate(std::uint32_t tag) noexcept {
    return (tag & reparse_tag::name_surrogate_bit) != 0;
}

// A path counts as a folder when its directory attribute is set and it is not a link to
// another name (a symbolic link or junction to a folder).
[[nodiscard]] constexpr bool is_plain_folder(std::uint32_t attributes, std::uint32_t tag) noexcept {
    if ((attributes & file_attr::directory) == 0) {
        return false;
    }
    return !((attributes & file_attr::reparse_point) != 0 && is_name_surrogate(tag));
}

// A directory entry that is a link to a folder (directory + reparse point + name surrogate).
[[nodiscard]] constexpr bool is_linked_folder(std::uint32_t attributes,
                                              std::uint32_t tag) noexcept {
    return (attributes & file_attr::directory) != 0 &&
           (attributes & file_attr::reparse_point) != 0 && is_name_surrogate(tag);
}

} // namespace kestrin
