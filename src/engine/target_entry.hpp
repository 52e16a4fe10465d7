#pragma once
// What stands at a target that a job finds taken: the entry the planned name names, or another
// entry that the volume also reaches under that name.
#include <optional>
#include <string_view>

#include "sys/file_system.hpp"

namespace kestrin {

// The entry at `path` (a plain target path) when it is there under the path's own last
// component, compared as the planner compares names (target_key: letter case aside). None when
// nothing can be read there, and when the path reaches an entry of another name: on a volume
// with short (8.3) names, "LONG~5R1.TXT" opens "Long File Name.txt". Such an entry is another
// file, perhaps one the job itself has just written, and is never gone over in the name of
// the planned one.
[[nodiscard]] std::optional<DirEntry> entry_named(const FileSystem& fs, std::string_view path);

} // namespace kestrin
