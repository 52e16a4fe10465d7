#pragma once
// Source inspection: what a picked path is (exists, folder, file count, total and largest
// size), read from folder listings only; no file is opened.
#include <string>
#include <string_view>
#include <vector>

#include "records/drive_records.hpp"
#include "sys/file_system.hpp"

namespace kestrin {

// Never fails: a missing or unreadable path answers exists false; folders that cannot be
// listed inside the walk are left out of the totals. Linked folders inside the walk are
// neither entered nor counted.
[[nodiscard]] SourceInfo inspect_path(const FileSystem& fs, std::string_view path);

// inspect_path of each path, in the same order.
[[nodiscard]] std::vector<SourceInfo> inspect_paths(const FileSystem& fs,
                                                    const std::vector<std::string>& paths);

} // namespace kestrin
