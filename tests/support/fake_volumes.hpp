#pragma once
// Fake volumes for tests: drives by root with their kind, label, file system, space and
// storage-device answers. Thread-safe.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/volumes.hpp"

namespace kestrin::test {

struct FakeDrive {
    std::string root = "C:\\"; // "X:\", a mount folder "C:\mnt\" or a share "\\srv\share\"
    std::uint32_t type = drive_type::fixed;
    // Volume information; none makes the query fail with `information_error`.
    std::optional<VolumeInformation> information = VolumeInformation{"", "NTFS"};
    std::uint32_t information_error = win_error::not_ready;
    // Free space; none makes the query fail with `space_error`.
    std::optional<DiskSpace> space = DiskSpace{100ull << 30, 500ull << 30, 100ull << 30};
    std::uint32_t space_error = win_error::not_ready;
    // The storage device's answers (default: opened, nothing answered).
    StorageQuery storage = StorageQuery{true, std::nullopt, std::nullopt};
};

// A STORAGE_DEVICE_DESCRIPTOR as a device returns it, with the vendor and product texts
// (an empty text gets offset 0, "not given").
[[nodiscard]] std::vector<std::uint8_t>
make_device_descriptor(std::uint32_t bus, std::string_view vendor, std::string_view product);
// A DEVICE_SEEK_PENALTY_DESCRIPTOR (12 bytes).
[[nodiscard]] std::vector<std::uint8_t> make_seek_penalty(bool incurs_seek_penalty);

class FakeVolumes final : public Volumes {
public:
    FakeVolumes(); // one drive: C:\, fixed, NTFS
    explicit FakeVolumes(std::vector<FakeDrive> drives);

    void add_drive(FakeDrive drive); // replaces a drive of the same root
    void remove_drive(std::string_view root);
    void set_space(std::string_view root, std::optional<DiskSpace> space);
    // volume_path_name of `path` (matched exactly, ignoring ASCII case) fails with `code`.
    void fail_volume_path(std::string_view path, std::uint32_t code);

    // volume_path_name: the longest drive root that begins the path (ignoring ASCII case; a
    // "\\?\" prefix of the path is kept in the answer, as Windows does). Unknown drive
    // letters fail with file_not_found, unknown shares with bad_netpath, other texts with
    // invalid_name.
    [[nodiscard]] SysResult<std::string> volume_path_name(std::string_view path) const override;
    [[nodiscard]] SysResult<DiskSpace> disk_space(std::string_view path) const override;
    [[nodiscard]] SysResult<VolumeInformation>
    volume_information(std::string_view root) const override;
    [[nodiscard]] std::uint32_t drive_type(std::string_view root) const override;
    [[nodiscard]] std::uint32_t logical_drives() const override;
    [[nodiscard]] StorageQuery query_storage(char letter) const override;

private:
    [[nodiscard]] const FakeDrive* find_root(std::string_view root) const;
    [[nodiscard]] const FakeDrive* find_holder(std::string_view path) const;

    mutable std::mutex mutex_;
    std::vector<FakeDrive> drives_;
    std::map<std::string, std::uint32_t> path_faults_;
};

} // namespace kestrin::test
