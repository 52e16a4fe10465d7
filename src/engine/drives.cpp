/*
 * Describes drives through the Volumes and System seams. enumerate_drives walks the letter bitmask
 * and hands each root to query_drive, which combines drive type, volume information and disk
 * space, classifies the device with kind_of and marks the drive named by the SystemDrive variable.
 * kind_of reads the bus type, the vendor and product offsets and the seek penalty from one storage
 * query. device_string and lossy_utf8 turn descriptor bytes into trimmed text. drive_brief falls
 * back to the root text alone when query_drive gives nothing.
 */
#include "engine/drives.hpp"

#include <algorithm>

#include "util/unicode_case.hpp"
#include "util/utf.hpp"

namespace kestrin {
namespace {

// UTF-8 with every invalid sequence replaced by U+FFFD (surrogates count as invalid).
std::string lossy_utf8(std::string_view bytes) {
    // Valid input is returned whole; the loop below only runs for text that holds at least one bad
    // sequence.
    if (is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t len = 0;
        // The expected length comes from the lead byte; 0x80 to 0xC1 (continuation bytes and
        // overlong leads) and 0xF5 to 0xFF leave len at 0.
        if (c < 0x80) {
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
        }
        // Take the longest prefix of the expected length that is valid on its own.
        if (len > 0 && i + len <= bytes.size() && is_valid_utf8(bytes.substr(i, len))) {
            out.append(bytes.substr(i, len));
            i += len;
            continue;
        }
        // An invalid sequence: skip its lead byte and any continuation bytes that would only
        // make sense after it, then emit one replacement character.
        std::size_t j = i + 1;
        // The skip never passes the expected length. For E2 82 41 the limit is i+3, so E2 and 82
        // are dropped and 41 is read next as its own character; a lead with len 0 drops only
        // itself.
        const std::size_t limit = std::min(bytes.size(), i + (len > 0 ? len : 1));
        while (j < limit && (static_cast<unsigned char>(bytes[j]) & 0xC0) == 0x80) {
            ++j;
        }
        out.append("\xEF\xBF\xBD");
        i = j;
    }
    return out;
}

// The first character of a root shaped "X:...", upper-cased only for ASCII lowercase and only when
// asked; empty for share roots and any root without a colon in second place.
std::string letter_of(std::string_view root, bool upper) {
    if (root.size() >= 2 && root[1] == ':') {
        char c = root[0];
        if (upper && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        return std::string(1, c);
    }
    return {};
}

// Order of decision: remote, CD and RAM types win outright; a drive without a letter is ssd; a
// storage query that cannot be opened makes removable usb and the rest ssd. Otherwise a known bus
// decides, then a removable type (usb), then a seek penalty (hdd), and everything else is ssd.
// Fills model from the descriptor along the way.
DriveKind kind_of(const Volumes& volumes, std::uint32_t type, const std::string& letter,
                  std::string& model) {
    if (type == drive_type::remote) {
        return DriveKind::network;
    }
    if (type == drive_type::cdrom) {
        return DriveKind::cd;
    }
    if (type == drive_type::ramdisk) {
        return DriveKind::ram;
    }
    if (letter.empty()) {
        return DriveKind::ssd;
    }
    const StorageQuery q = volumes.query_storage(letter[0]);
    if (!q.opened) {
        return type == drive_type::removable ? DriveKind::usb : DriveKind::ssd;
    }
    std::optional<std::uint32_t> bus;
    if (q.device_descriptor) {
        const auto& d = *q.device_descriptor;
        // Descriptor offsets are honoured only within its first 1024 bytes, or its whole size when
        // smaller.
        const std::size_t n = std::min<std::size_t>(d.size(), 1024);
        bus = storage_descriptor::read_u32(d, storage_descriptor::bus_type_at);
        const auto vendor_at =
            storage_descriptor::read_u32(d, storage_descriptor::vendor_id_offset_at);
        const auto product_at =
            storage_descriptor::read_u32(d, storage_descriptor::product_id_offset_at);
        // A missing offset becomes 0, which device_string answers with empty text.
        const std::string vendor = device_string(d, n, vendor_at.value_or(0));
        const std::string product = device_string(d, n, product_at.value_or(0));
        model = std::string(trim_unicode_space(vendor + " " + product));
    }
    std::optional<bool> seek_penalty;
    // The seek-penalty flag is read only from a result longer than 8 bytes; otherwise it stays
    // unknown and counts as no penalty below.
    if (q.seek_penalty && q.seek_penalty->size() > 8) {
        seek_penalty = (*q.seek_penalty)[storage_descriptor::incurs_seek_penalty_at] != 0;
    }
    if (bus) {
        switch (*bus) {
        case bus_type::usb:
            return DriveKind::usb;
        case bus_type::sd:
        case bus_type::mmc:
            return DriveKind::sd;
        case bus_type::virtual_bus:
        case bus_type::file_backed_virtual:
            return DriveKind::virtual_disk;
        case bus_type::nvme:
            return DriveKind::nvme;
        default:
            break;
        }
    }
    // A removable drive whose bus matched none of the cases above is still shown as usb.
    if (type == drive_type::removable) {
        return DriveKind::usb;
    }
    if (seek_penalty.value_or(false)) {
        return DriveKind::hdd;
    }
    return DriveKind::ssd;
}

} // namespace

std::string_view default_drive_label(DriveKind kind) noexcept {
    switch (kind) {
    case DriveKind::sd:
        return "SD Card";
    case DriveKind::cd:
        return "CD Drive";
    case DriveKind::network:
        return "Network Drive";
    case DriveKind::usb:
        return "USB Drive";
    default:
        return "Local Disk";
    }
}

std::string device_string(const std::vector<std::uint8_t>& descriptor, std::size_t valid,
                          std::size_t offset) {
    // Clipping `valid` to the size keeps the scan for the terminating zero inside the buffer; text
    // that reaches `valid` without a zero ends there.
    valid = std::min(valid, descriptor.size());
    if (offset == 0 || offset >= valid) {
        return {};
    }
    std::size_t end = offset;
    while (end < valid && descriptor[end] != 0) {
        ++end;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(descriptor.data()) + offset,
                                 end - offset);
    return std::string(trim_unicode_space(lossy_utf8(bytes)));
}

std::optional<DriveInfo> query_drive(const Volumes& volumes, const System& system,
                                     std::string_view root) {
    const std::uint32_t type = volumes.drive_type(root);
    // Any type value below drive_type::removable answers none before any other query is made.
    if (type < drive_type::removable) {
        return std::nullopt;
    }
    const auto info = volumes.volume_information(root);
    if (!info) {
        return std::nullopt;
    }
    const auto space = volumes.disk_space(root);

    DriveInfo d;
    d.root = std::string(root);
    d.letter = letter_of(root, true);
    d.kind = kind_of(volumes, type, d.letter, d.model);
    d.label =
        info.value.label.empty() ? std::string(default_drive_label(d.kind)) : info.value.label;
    d.fs = info.value.file_system;
    if (space) {
        d.total = space.value.total;
        d.free = space.value.free_to_caller;
    }
    std::string system_drive = system.env("SystemDrive").value_or("");
    if (!is_valid_utf8(system_drive)) {
        system_drive.clear(); // a value that is not Unicode counts as empty
    }
    system_drive = to_upper_full(system_drive);
    d.system = !d.letter.empty() && system_drive.rfind(d.letter, 0) == 0;
    return d;
}

std::vector<DriveInfo> enumerate_drives(const Volumes& volumes, const System& system) {
    std::vector<DriveInfo> out;
    const std::uint32_t mask = volumes.logical_drives();
    // Bit i of the mask stands for letter 'A'+i; bit 3 set gives the root "D:\".
    for (int i = 0; i < 26; ++i) {
        if ((mask & (1u << i)) == 0) {
            continue;
        }
        const std::string root = std::string(1, static_cast<char>('A' + i)) + ":\\";
        if (auto d = query_drive(volumes, system, root)) {
            out.push_back(std::move(*d));
        }
    }
    return out;
}

DriveBrief drive_brief(const Volumes& volumes, const System& system, std::string_view root) {
    if (const auto d = query_drive(volumes, system, root)) {
        return DriveBrief{d->root, d->letter, d->label, d->kind};
    }
    DriveBrief b;
    b.root = std::string(root);
    b.letter = letter_of(root, false);
    // A root that starts with two backslashes is taken for a share and gets kind network; the
    // letter keeps its original case here, unlike the upper-cased one from query_drive.
    b.kind = (root.size() >= 2 && root[0] == '\\' && root[1] == '\\') ? DriveKind::network
                                                                      : DriveKind::unknown;
    return b;
}

} // namespace kestrin
