#pragma once
// Name rules of the planner: splitting a name into stem and extension, and the names of copies
// made into the source's own folder.
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrin {

// (stem, extension). A folder: the whole name and "". A file named "..", without '.', or whose
// only '.' is its first character: the whole name and "". Otherwise split at the last '.':
// "a.txt" -> ("a", ".txt"), "a." -> ("a", "."), "x.tar.gz" -> ("x.tar", ".gz").
[[nodiscard]] std::pair<std::string, std::string> split_name(std::string_view name, bool is_folder);

// The n-th name for a copy into the source's own folder: n 1 is "{stem} - Copy{ext}", n 2 and
// up "{stem} - Copy ({n}){ext}".
[[nodiscard]] std::string copy_name(std::string_view name, bool is_folder, unsigned long long n);

// "{stem} ({n}){ext}" of a file name.
[[nodiscard]] std::string numbered_name(std::string_view name, unsigned long long n);

// "{name} ({n})" in `folder` for n = 2, 3, ...: the first folder path that `taken` does not
// hold.
[[nodiscard]] std::string
free_numbered_folder(std::string_view folder, std::string_view name,
                     const std::function<bool(const std::string&)>& taken);

// The file name a numbered name was made from: "{stem} ({n}){ext}" gives "{stem}{ext}" (the
// last number only: "x (3) (2).txt" gives "x (3).txt"); a name without such a number stays.
// So numbered_name of the result goes on with the numbering of a name the planner made up.
[[nodiscard]] std::string numbering_base(std::string_view name);

} // namespace kestrin
