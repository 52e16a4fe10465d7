#pragma once
// Drives as the page sees them: the drive list's tiles, a job's drive chips, and what the
// program learned about a source path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

enum class DriveKind : std::uint8_t {
    hdd,
    ssd,
    nvme,
    usb,
    sd,
    cd,
    network,
    ram,
    virtual_disk, // written "virtual"
    unknown,      // only in a DriveBrief: a root that cannot be queried and is no share
};

inline constexpr std::string_view DRIVE_KIND_NAMES[] = {
    "hdd", "ssd", "nvme", "usb", "sd", "cd", "network", "ram", "virtual", "unknown"};

[[nodiscard]] constexpr std::string_view drive_kind_name(DriveKind k) noexcept {
    const auto i = static_cast<std::uint8_t>(k);
    return i < 10 ? DRIVE_KIND_NAMES[i] : std::string_view("unknown");
}

[[nodiscard]] constexpr std::optional<DriveKind> parse_drive_kind(std::string_view name) noexcept {
    for (std::uint8_t i = 0; i < 10; ++i) {
        if (DRIVE_KIND_NAMES[i] == name) {
            return static_cast<DriveKind>(i);
        }
    }
    return std::nullopt;
}

// A job's drive chip.
struct DriveBrief {
    std::string root;
    std::string letter;
    std::string label;
    DriveKind kind = DriveKind::unknown;

    friend bool operator==(const DriveBrief&, const DriveBrief&) = default;
};

// One drive of the drive list.
struct DriveInfo {
    std::string root;
    std::string letter;
    std::string label;
    std::string fs;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    DriveKind kind = DriveKind::ssd;
    std::string model;
    bool system = false;

    friend bool operator==(const DriveInfo&, const DriveInfo&) = default;
};

// What the program learned about one source path.
struct SourceInfo {
    std::string path;
    std::string name;
    bool is_dir = false;
    bool exists = false;
    std::uint64_t size = 0;
    std::uint64_t files = 0;
    std::uint64_t largest = 0;

    friend bool operator==(const SourceInfo&, const SourceInfo&) = default;
};

} // namespace kestrin
