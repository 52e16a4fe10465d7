#include "updater/update_leftovers.hpp"

#include <cstdio>

#include "sys/codes.hpp"
#include "updater/semantic_version.hpp"

namespace kestrin {

namespace {

constexpr std::string_view kInstallerPrefix = "kestrin-copier-";
constexpr std::string_view kInstallerSuffix = "-setup.exe";
constexpr std::size_t kRandomDigits = 16;

std::string join(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '\\') {
        path += '\\';
    }
    path += name;
    return path;
}

// Neither a folder nor a link: an entry that can only be a file of its own.
bool is_plain_file(std::uint32_t attributes) noexcept {
    return (attributes & (file_attr::directory | file_attr::reparse_point)) == 0;
}

// A folder that is not a link of any kind. Wine reports a Unix symbolic link as a reparse
// point with tag 0, so the attribute alone decides, not the tag.
bool is_plain_folder_entry(std::uint32_t attributes) noexcept {
    return (attributes & file_attr::directory) != 0 && (attributes & file_attr::reparse_point) == 0;
}

} // namespace

std::string update_folder_name(std::uint64_t random) {
    char digits[kRandomDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
    return std::string(kUpdateFolderPrefix) + digits;
}

bool is_update_folder_name(std::string_view name) noexcept {
    if (name.size() != kUpdateFolderPrefix.size() + kRandomDigits ||
        name.substr(0, kUpdateFolderPrefix.size()) != kUpdateFolderPrefix) {
        return false;
    }
    for (const char c : name.substr(kUpdateFolderPrefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool is_installer_file_name(std::string_view name) {
    if (name.size() <= kInstallerPrefix.size() + kInstallerSuffix.size() ||
        name.substr(0, kInstallerPrefix.size()) != kInstallerPrefix ||
        name.substr(name.size() - kInstallerSuffix.size()) != kInstallerSuffix) {
        return false;
    }
    const std::string_view version = name.substr(
        kInstallerPrefix.size(), name.size() - kInstallerPrefix.size() - kInstallerSuffix.size());
    return parse_semantic_version(version).has_value();
}

void remove_update_leftovers(const FileSystem& fs, std::string_view temp_folder) {
    const SysResult<FolderListing> listing = fs.list_folder(temp_folder);
    if (!listing.ok()) {
        return;
    }
    for (const DirEntry& entry : listing.value) {
        if (!is_update_folder_name(entry.name) || !is_plain_folder_entry(entry.attributes)) {
            continue;
        }
        const std::string folder = join(temp_folder, entry.name);
        // Looked at again right before going in: the listing may be older than a link put in
        // the folder's place since.
        const SysResult<FileStat> now = fs.stat(folder, LinkMode::no_follow);
        if (!now.ok() || !is_plain_folder_entry(now.value.attributes)) {
            continue;
        }
        const SysResult<FolderListing> inside = fs.list_folder(folder);
        if (!inside.ok()) {
            continue;
        }
        for (const DirEntry& file : inside.value) {
            if (is_plain_file(file.attributes) && is_installer_file_name(file.name)) {
                (void)fs.delete_file(join(folder, file.name));
            }
        }
        // Fails while anything else is left in it (or the installer still runs from it).
        (void)fs.remove_folder(folder);
    }
}

} // namespace kestrin
