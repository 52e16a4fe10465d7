#pragma once
// Volume and drive queries. Roots and paths are passed to the system unchanged (never in
// their extended-length form). Every method may be called from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/codes.hpp"
#include "sys/result.hpp"

namespace kestrin {

// GetDiskFreeSpaceExW's three numbers.
struct DiskSpace {
    std::uint64_t free_to_caller = 0; // bytes available to the calling user (quotas respected)
    std::uint64_t total = 0;          // the volume's size
    std::uint64_t total_free = 0;     // free bytes on the volume
};

// GetVolumeInformationW's label and file-system name, each read up to its first NUL with
// unpaired surrogates replaced by U+FFFD.
struct VolumeInformation {
    std::string label;
    std::string file_system; // "NTFS", "FAT32", "exFAT", ...
};

// What the storage device behind a drive letter tells through IOCTL_STORAGE_QUERY_PROPERTY.
struct StorageQuery {
    // The device "\\.\X:" could be opened (no access rights, sharing read and write).
    bool opened = false;
    // The STORAGE_DEVICE_DESCRIPTOR bytes the device-property query returned (at most
    // 1024: the smaller of the returned count and the buffer); none when the query failed.
    std::optional<std::vector<std::uint8_t>> device_descriptor;
    // The DEVICE_SEEK_PENALTY_DESCRIPTOR bytes the seek-penalty query returned (at most
    // 16); none when the query failed.
    std::optional<std::vector<std::uint8_t>> seek_penalty;
};

// Reading the bytes of a StorageQuery. Offsets are those of the Windows structures.
namespace storage_descriptor {
inline constexpr std::size_t vendor_id_offset_at = 12;   // DWORD VendorIdOffset
inline constexpr std::size_t product_id_offset_at = 16;  // DWORD ProductIdOffset
inline constexpr std::size_t bus_type_at = 28;           // STORAGE_BUS_TYPE BusType
inline constexpr std::size_t incurs_seek_penalty_at = 8; // BOOLEAN IncursSeekPenalty

// The little-endian 32-bit value at `at`, or none when the bytes end before it.
[[nodiscard]] inline std::optional<std::uint32_t> read_u32(const std::vector<std::uint8_t>& bytes,
                                                           std::size_t at) {
    if (at + 4 > bytes.size()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}
} // namespace storage_descriptor

class Volumes {
public:
    virtual ~Volumes() = default;

    // GetVolumePathNameW with a 512-unit buffer: the root of the volume that holds the path,
    // up to its first NUL, as text (unpaired surrogates replaced). Not upper-cased.
    [[nodiscard]] virtual SysResult<std::string> volume_path_name(std::string_view path) const = 0;

    // GetDiskFreeSpaceExW of a path or root.
    [[nodiscard]] virtual SysResult<DiskSpace> disk_space(std::string_view path) const = 0;

    // GetVolumeInformationW of a root, label and file-system buffers of 261 units.
    [[nodiscard]] virtual SysResult<VolumeInformation>
    volume_information(std::string_view root) const = 0;

    // GetDriveTypeW of a root: one of the drive_type values.
    [[nodiscard]] virtual std::uint32_t drive_type(std::string_view root) const = 0;

    // GetLogicalDrives: bit 0 is A:, bit 25 is Z:.
    [[nodiscard]] virtual std::uint32_t logical_drives() const = 0;

    // Opens "\\.\{letter}:" and asks the device and seek-penalty properties; the handle is
    // closed before the call returns.
    [[nodiscard]] virtual StorageQuery query_storage(char letter) const = 0;
};

} // namespace kestrin
