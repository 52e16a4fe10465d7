#pragma once
// The drive survey: the drive list of the page, one volume's description, a job's drive chip,
// and the text fields of a storage device descriptor. Every query goes through the seam.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/drive_records.hpp"
#include "sys/system.hpp"
#include "sys/volumes.hpp"

namespace kestrin {

// Every drive letter that can be described, in letter order. Never fails.
[[nodiscard]] std::vector<DriveInfo> enumerate_drives(const Volumes& volumes, const System& system);

// One volume root, used unchanged ("D:\", or a mount or share path ending in '\'); none when
// the drive type is unknown or has no root, or when its volume information cannot be read.
[[nodiscard]] std::optional<DriveInfo> query_drive(const Volumes& volumes, const System& system,
                                                   std::string_view root);

// A job's drive chip; never fails (falls back to the root text with kind network or unknown).
[[nodiscard]] DriveBrief drive_brief(const Volumes& volumes, const System& system,
                                     std::string_view root);

// The text at `offset` of a descriptor whose first `valid` bytes are meaningful: up to the
// first zero byte (or `valid`), decoded as UTF-8 with invalid sequences replaced, trimmed.
// Empty for offset 0 or an offset at or beyond `valid`.
[[nodiscard]] std::string device_string(const std::vector<std::uint8_t>& descriptor,
                                        std::size_t valid, std::size_t offset);

// The label shown for a volume without one.
[[nodiscard]] std::string_view default_drive_label(DriveKind kind) noexcept;

} // namespace kestrin
