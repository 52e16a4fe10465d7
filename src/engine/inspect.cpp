/*
 * Measures a picked path with stat and folder listings only. A file reports itself; a folder is
 * walked depth-first with an explicit stack of absolute folder paths, each listed through its
 * extended-length form, and every entry that is not a folder adds to the count, the total and the
 * largest size.
 */
#include "engine/inspect.hpp"

#include <algorithm>

#include "engine/job.hpp"
#include "engine/job_paths.hpp"
#include "util/path.hpp"

namespace kestrin {

SourceInfo inspect_path(const FileSystem& fs, std::string_view path) {
    SourceInfo info;
    info.path = std::string(path);
    info.name = display_name(path);

    // The walk works on the absolute, canonical form: an extended-length path keeps '/', "."
    // and ".." literally and would fail on them.
    const std::string abs = absolute_path(fs, path);
    const auto st = fs.stat(long_path(abs), LinkMode::follow);
    if (!st) {
        // A path that cannot be stat'ed keeps exists false and zero totals; path and name are
        // still filled.
        return info;
    }
    info.exists = true;
    if (!st.value.is_folder()) {
        info.size = st.value.size;
        info.largest = st.value.size;
        info.files = 1;
        return info;
    }

    info.is_dir = true;
    std::vector<std::string> stack{abs};
    while (!stack.empty()) {
        const std::string folder = std::move(stack.back());
        stack.pop_back();
        const auto listing = fs.list_folder(long_path(folder));
        if (!listing) {
            // A folder that cannot be listed is skipped silently, so the totals can undercount
            // without any error.
            continue;
        }
        for (const DirEntry& e : listing.value) {
            if (e.is_directory()) {
                // Not pushing linked folders also keeps a link that points back up the tree from
                // making the walk endless.
                if (!e.is_linked_folder()) {
                    stack.push_back(join_path(folder, e.name));
                }
                continue;
            }
            info.files += 1;
            info.size += e.size;
            info.largest = std::max(info.largest, e.size);
        }
    }
    return info;
}

std::vector<SourceInfo> inspect_paths(const FileSystem& fs, const std::vector<std::string>& paths) {
    std::vector<SourceInfo> out;
    out.reserve(paths.size());
    for (const std::string& p : paths) {
        out.push_back(inspect_path(fs, p));
    }
    return out;
}

} // namespace kestrin
