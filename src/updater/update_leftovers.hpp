#pragma once
// What an update leaves behind in the user's temporary folder: the installer cannot delete
// itself while it runs, so each update pass first removes the private folders of earlier
// updates. Only what the updater itself made is touched: a folder named by
// update_folder_name (never a link of that name, which leads to someone else's files) and in
// it only files named by installer_file_name.
#include <cstdint>
#include <string>
#include <string_view>

#include "sys/file_system.hpp"

namespace kestrin {

// The prefix of the private folders, "kestrin-copier-update-".
inline constexpr std::string_view kUpdateFolderPrefix = "kestrin-copier-update-";

// "kestrin-copier-update-" followed by 16 lower-case hexadecimal digits.
[[nodiscard]] std::string update_folder_name(std::uint64_t random);
[[nodiscard]] bool is_update_folder_name(std::string_view name) noexcept;
// A name that installer_file_name gives: "kestrin-copier-{semantic version}-setup.exe".
[[nodiscard]] bool is_installer_file_name(std::string_view name);

// Removes, best effort, the update folders in `temp_folder` (with or without a final
// backslash): in each, its installer files, then the folder when nothing else is left.
// Links (junctions, symbolic links, anything with the reparse-point attribute) are skipped,
// whether they are named as an update folder or as a file inside one.
void remove_update_leftovers(const FileSystem& fs, std::string_view temp_folder);

} // namespace kestrin
