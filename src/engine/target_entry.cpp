#include "engine/target_entry.hpp"

#include <utility>

#include "engine/job_paths.hpp"
#include "engine/target_key.hpp"
#include "util/path.hpp"

namespace kestrin {

std::optional<DirEntry> entry_named(const FileSystem& fs, std::string_view path) {
    const std::optional<std::string_view> planned = last_component(path);
    if (!planned) {
        return std::nullopt;
    }
    SysResult<DirEntry> found = fs.find_entry(long_path(path));
    if (!found || target_key(found.value.name) != target_key(*planned)) {
        return std::nullopt;
    }
    return std::move(found.value);
}

} // namespace kestrin
