/*
 * Declares the Win32 implementation of Volumes: mount-point lookup, free and total space, label
 * and file system name, drive type, the drive-letter bitmask and raw storage property queries,
 * each overriding a virtual of Volumes.
 */
#pragma once
// The Win32 volume queries (see backend.hpp for the process's instance).
#include "sys/volumes.hpp"

namespace kestrin::win32 {

class Win32Volumes final : public Volumes {
public:
    [[nodiscard]] SysResult<std::string> volume_path_name(std::string_view path) const override;
    [[nodiscard]] SysResult<DiskSpace> disk_space(std::string_view path) const override;
    [[nodiscard]] SysResult<VolumeInformation>
    volume_information(std::string_view root) const override;
    [[nodiscard]] std::uint32_t drive_type(std::string_view root) const override;
    [[nodiscard]] std::uint32_t logical_drives() const override;
    [[nodiscard]] StorageQuery query_storage(char letter) const override;
};

} // namespace kestrin::win32
