#pragma once
// What stands at a target that a job finds taken: the entry the planned path names, or another
// entry that the volume also reaches under that path.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "sys/file_system.hpp"

namespace kestrin {

// Folders found under their own names, with every folder between them and the destination
// folder, in comparison form (target_key). A caller that looks at many targets passes one set,
// so that each folder is read once.
using NamedFolders = std::unordered_set<std::string>;

// The entry at `path` (a plain target path inside the job's destination folder `dest`) when
// the volume reaches it under the planned path itself: every component of `path` below `dest`,
// the entry's own and its folders', is there under its own name, compared as the planner
// compares names (target_key: letter case aside). None when nothing can be read there, when
// `path` is not inside `dest`, and when any of those components reaches an entry of another
// name: on a volume with short (8.3) names, "LONG~5R1.TXT" opens "Long File Name.txt", and
// "LONGFO~1\f.txt" opens "Long Folder Name\f.txt". Such an entry is another file, perhaps one
// the job itself has just written, and is never gone over in the name of the planned one.
// Reads the entry, then each folder up to `dest` that `named` does not hold yet.
[[nodiscard]] std::optional<DirEntry> entry_named(const FileSystem& fs, std::string_view dest,
                                                  std::string_view path,
                                                  NamedFolders* named = nullptr);

} // namespace kestrin
