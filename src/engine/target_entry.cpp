#include "engine/target_entry.hpp"

#include <iterator>
#include <utility>
#include <vector>

#include "engine/job_paths.hpp"
#include "engine/target_key.hpp"
#include "util/path.hpp"

namespace kestrin {

std::optional<DirEntry> entry_named(const FileSystem& fs, std::string_view dest,
                                    std::string_view path, NamedFolders* named) {
    const std::size_t top = path_depth(dest);
    std::size_t depth = path_depth(path);
    if (depth <= top || !is_same_or_inside(path, dest)) {
        return std::nullopt;
    }
    // The entry itself first (the usual alias is a file's own short name), then its folders up
    // to the destination folder, or up to one found under its own name before.
    std::optional<DirEntry> target;
    std::vector<std::string> folders; // found under their own names on the way, in key form
    std::string at(path);
    for (; depth > top; --depth) {
        if (target && named != nullptr && named->count(target_key(at)) != 0) {
            break;
        }
        const std::optional<std::string_view> planned = last_component(at);
        if (!planned) {
            return std::nullopt;
        }
        SysResult<DirEntry> found = fs.find_entry(long_path(at));
        if (!found || target_key(found.value.name) != target_key(*planned)) {
            return std::nullopt;
        }
        if (!target) {
            target = std::move(found.value);
        } else {
            folders.push_back(target_key(at));
        }
        std::optional<std::string> parent = parent_path(at);
        if (!parent) {
            return std::nullopt;
        }
        at = std::move(*parent);
    }
    if (named != nullptr) {
        named->insert(std::make_move_iterator(folders.begin()),
                      std::make_move_iterator(folders.end()));
    }
    return target;
}

} // namespace kestrin
