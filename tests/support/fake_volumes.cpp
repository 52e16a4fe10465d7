// Fake volumes of the tests.
#include "fake_volumes.hpp"

#include <algorithm>

#include "upper_ascii.hpp"

namespace kestrin::test {

namespace {

// Writes the value little-endian into the four bytes starting at `at`, and the vector must already
// reach at+3. For example, 12 written at 4 puts 0C 00 00 00 into bytes 4 to 7.
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// This is the extended-length prefix. find_holder strips it before matching, and volume_path_name
// puts it back in its answer.
constexpr std::string_view verbatim = "\\\\?\\";

// Used to refuse a path that holds an embedded NUL before any lookup is made.
bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

} // namespace

std::vector<std::uint8_t> make_device_descriptor(std::uint32_t bus, std::string_view vendor,
                                                 std::string_view product) {
    // STORAGE_DEVICE_DESCRIPTOR: Version, Size, DeviceType, DeviceTypeModifier,
    // RemovableMedia, CommandQueueing, VendorIdOffset (12), ProductIdOffset (16),
    // ProductRevisionOffset, SerialNumberOffset, BusType (28), RawPropertiesLength,
    // RawDeviceProperties[1]; the texts follow, each NUL-terminated.
    std::vector<std::uint8_t> bytes(40, 0);
    // Each text is appended after the fixed 40-byte header with a NUL after it. An empty text
    // appends nothing and yields offset 0. For example, vendor "ab" and product "xyz" give vendor
    // at 40, product at 43 and a total size of 47.
    auto append_text = [&](std::string_view text) -> std::uint32_t {
        if (text.empty()) {
            return 0;
        }
        const auto at = static_cast<std::uint32_t>(bytes.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return at;
    };
    const std::uint32_t vendor_at = append_text(vendor);
    const std::uint32_t product_at = append_text(product);
    // The header is filled only after both texts are appended, because Size at offset 4 must be
    // the final length including them.
    put_u32(bytes, 0, 40);
    put_u32(bytes, 4, static_cast<std::uint32_t>(bytes.size()));
    put_u32(bytes, storage_descriptor::vendor_id_offset_at, vendor_at);
    put_u32(bytes, storage_descriptor::product_id_offset_at, product_at);
    put_u32(bytes, storage_descriptor::bus_type_at, bus);
    return bytes;
}

std::vector<std::uint8_t> make_seek_penalty(bool incurs_seek_penalty) {
    // Version and Size are both 12, and only the seek-penalty byte varies with the argument.
    std::vector<std::uint8_t> bytes(12, 0);
    put_u32(bytes, 0, 12);
    put_u32(bytes, 4, 12);
    bytes[storage_descriptor::incurs_seek_penalty_at] = incurs_seek_penalty ? 1 : 0;
    return bytes;
}

// Holds one default FakeDrive, whose default member values are fixed C:\, NTFS and the set space.
FakeVolumes::FakeVolumes() : drives_{FakeDrive{}} {}

FakeVolumes::FakeVolumes(std::vector<FakeDrive> drives) : drives_(std::move(drives)) {}

void FakeVolumes::add_drive(FakeDrive drive) {
    std::lock_guard lock(mutex_);
    const std::string key = upper_ascii(drive.root);
    // Roots match ignoring ASCII case. Adding "c:\" therefore replaces an existing "C:\" in place
    // and keeps its position in drives_. Otherwise the drive goes at the end.
    auto it = std::find_if(drives_.begin(), drives_.end(),
                           [&](const FakeDrive& d) { return upper_ascii(d.root) == key; });
    if (it != drives_.end()) {
        *it = std::move(drive);
    } else {
        drives_.push_back(std::move(drive));
    }
}

void FakeVolumes::remove_drive(std::string_view root) {
    std::lock_guard lock(mutex_);
    const std::string key = upper_ascii(root);
    // Removes every drive whose root matches. An unknown root changes nothing.
    std::erase_if(drives_, [&](const FakeDrive& d) { return upper_ascii(d.root) == key; });
}

void FakeVolumes::set_space(std::string_view root, std::optional<DiskSpace> space) {
    std::lock_guard lock(mutex_);
    const std::string key = upper_ascii(root);
    // Updates every matching drive. With nullopt, disk_space then fails with that drive's
    // space_error. An unknown root changes nothing.
    for (auto& d : drives_) {
        if (upper_ascii(d.root) == key) {
            d.space = space;
        }
    }
}

void FakeVolumes::fail_volume_path(std::string_view path, std::uint32_t code) {
    std::lock_guard lock(mutex_);
    // The key is the whole path upper-cased. volume_path_name checks it before any drive lookup,
    // so it wins even over a known root. A path holding a NUL still fails with invalid_name first.
    path_faults_[upper_ascii(path)] = code;
}

// Matches the root exactly, ignoring ASCII case, so "C:\dir\" does not find "C:\". The caller
// holds mutex_.
const FakeDrive* FakeVolumes::find_root(std::string_view root) const {
    const std::string key = upper_ascii(root);
    for (const auto& d : drives_) {
        if (upper_ascii(d.root) == key) {
            return &d;
        }
    }
    return nullptr;
}

// Normalises the path before prefix matching: it drops the extended-length prefix, turns "UNC\"
// into a leading "\\", makes slashes backslashes and ensures a trailing backslash. For example,
// "\\?\UNC\srv\share\a" becomes "\\SRV\SHARE\A\", which the root "\\srv\share\" begins.
const FakeDrive* FakeVolumes::find_holder(std::string_view path) const {
    std::string key = upper_ascii(
        path.substr(0, verbatim.size()) == verbatim ? path.substr(verbatim.size()) : path);
    if (key.substr(0, 4) == "UNC\\") {
        key = "\\\\" + key.substr(4);
    }
    std::replace(key.begin(), key.end(), '/', '\\');
    if (key.empty() || key.back() != '\\') {
        key += '\\'; // "C:" and "C:\x" end like roots do
    }
    const FakeDrive* best = nullptr;
    for (const auto& d : drives_) {
        const std::string root = upper_ascii(d.root);
        if (key.compare(0, root.size(), root) == 0 &&
            (best == nullptr || root.size() > best->root.size())) {
            best = &d;
        }
    }
    return best;
}

SysResult<std::string> FakeVolumes::volume_path_name(std::string_view path) const {
    using R = SysResult<std::string>;
    std::lock_guard lock(mutex_);
    if (has_nul(path)) {
        return R::failure(win_error::invalid_name);
    }
    // Faults are looked up by the path as given, with case ignored and before any normalisation,
    // so "C:/x" and "C:\x" are separate keys.
    if (auto it = path_faults_.find(upper_ascii(path)); it != path_faults_.end()) {
        return R::failure(it->second);
    }
    const bool is_verbatim = path.substr(0, verbatim.size()) == verbatim;
    if (const FakeDrive* d = find_holder(path)) {
        // An extended-length input keeps its prefix in the answer, and a share root is written in
        // UNC form. For example, "\\srv\share\" becomes "\\?\UNC\srv\share\".
        if (is_verbatim) {
            const std::string root =
                d->root.substr(0, 2) == "\\\\" ? "UNC\\" + d->root.substr(2) : d->root;
            return R::success(std::string(verbatim) + root);
        }
        return R::success(d->root);
    }
    // With no drive matched, the error follows the shape of the path. A drive-letter form gives
    // file_not_found and a share form gives bad_netpath. An empty text, including the bare prefix,
    // gives invalid_parameter, and anything else gives invalid_name.
    const std::string_view plain = is_verbatim ? path.substr(verbatim.size()) : path;
    if (plain.size() >= 2 && plain[1] == ':') {
        return R::failure(win_error::file_not_found);
    }
    if (plain.substr(0, 2) == "\\\\" ||
        (is_verbatim && upper_ascii(plain.substr(0, 4)) == "UNC\\")) {
        return R::failure(win_error::bad_netpath);
    }
    return R::failure(plain.empty() ? win_error::invalid_parameter : win_error::invalid_name);
}

SysResult<DiskSpace> FakeVolumes::disk_space(std::string_view path) const {
    using R = SysResult<DiskSpace>;
    std::lock_guard lock(mutex_);
    // A path with a NUL and an unmatched path both fail with path_not_found. Any path inside a
    // drive reports that drive's space.
    const FakeDrive* d = has_nul(path) ? nullptr : find_holder(path);
    if (d == nullptr) {
        return R::failure(win_error::path_not_found);
    }
    if (!d->space) {
        return R::failure(d->space_error);
    }
    return R::success(*d->space);
}

SysResult<VolumeInformation> FakeVolumes::volume_information(std::string_view root) const {
    using R = SysResult<VolumeInformation>;
    std::lock_guard lock(mutex_);
    // Needs an exact root. A path inside a known drive fails with dir_not_root, and any other text
    // fails with path_not_found.
    const FakeDrive* d = find_root(root);
    if (d == nullptr) {
        constexpr std::uint32_t dir_not_root = 144;
        return R::failure(find_holder(root) != nullptr ? dir_not_root : win_error::path_not_found);
    }
    if (!d->information) {
        return R::failure(d->information_error);
    }
    return R::success(*d->information);
}

std::uint32_t FakeVolumes::drive_type(std::string_view root) const {
    std::lock_guard lock(mutex_);
    const FakeDrive* d = find_root(root);
    // An unknown or non-root path yields no_root_dir instead of an error code.
    return d == nullptr ? kestrin::drive_type::no_root_dir : d->type;
}

std::uint32_t FakeVolumes::logical_drives() const {
    std::lock_guard lock(mutex_);
    std::uint32_t mask = 0;
    for (const auto& d : drives_) {
        if (d.root.size() == 3 && d.root[1] == ':' && d.root[2] == '\\') {
            const char letter = upper_ascii(d.root.substr(0, 1))[0];
            if (letter >= 'A' && letter <= 'Z') {
                mask |= 1u << (letter - 'A');
            }
        }
    }
    return mask;
}

StorageQuery FakeVolumes::query_storage(char letter) const {
    std::lock_guard lock(mutex_);
    // The root is built from the letter, and find_root ignores ASCII case, so 'd' finds "D:\". An
    // unknown letter returns a default-constructed StorageQuery.
    const std::string root = std::string(1, letter) + ":\\";
    const FakeDrive* d = find_root(root);
    if (d == nullptr) {
        return StorageQuery{};
    }
    return d->storage;
}

} // namespace kestrin::test
