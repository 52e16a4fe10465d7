#include "engine/plan_folders.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/job_paths.hpp"
#include "engine/planner_names.hpp"
#include "engine/target_key.hpp"
#include "sys/os_helpers.hpp"
#include "util/path.hpp"

namespace kestrin {
namespace {

// `path` with its folder `from` (compared as target_key compares) swapped for `to`; none when
// `path` is neither `from` nor inside it.
std::optional<std::string> moved_path(std::string_view path, std::string_view from,
                                      std::string_view to) {
    const std::size_t top = path_depth(from);
    std::size_t depth = path_depth(path);
    if (depth < top) {
        return std::nullopt;
    }
    std::vector<std::string> below; // innermost first
    std::string at(path);
    for (; depth > top; --depth) {
        const std::optional<std::string_view> last = last_component(at);
        std::optional<std::string> parent = parent_path(at);
        if (!last || !parent) {
            return std::nullopt;
        }
        below.emplace_back(*last);
        at = std::move(*parent);
    }
    if (target_key(at) != target_key(from)) {
        return std::nullopt;
    }
    std::string moved(to);
    for (auto part = below.rbegin(); part != below.rend(); ++part) {
        moved = join_path(moved, *part);
    }
    return moved;
}

// A display name (the path below the destination folder as text) with the component that
// names the folder `to` (at `to`'s depth below `dest`) shown as `to`'s own name.
std::string moved_name(std::string_view name, std::string_view dest, std::string_view to) {
    const std::size_t top = path_depth(dest);
    const std::size_t depth = path_depth(to);
    if (depth <= top) {
        return std::string(name);
    }
    std::size_t index = depth - top - 1;
    std::size_t start = 0;
    for (; index > 0; --index) {
        start = name.find('\\', start);
        if (start == std::string_view::npos) {
            return std::string(name);
        }
        ++start;
    }
    const std::size_t end = std::min(name.find('\\', start), name.size());
    return std::string(name.substr(0, start)) +
           path_text(last_component(to).value_or(std::string_view())) +
           std::string(name.substr(end));
}

// "{name} ({n})" beside `dir` for n = 2, 3, ...: the first that nothing on the disk and no
// target in `planned` takes.
std::string free_folder_name(const FileSystem& fs, const PlanTargets& planned,
                             std::string_view dir) {
    return free_numbered_folder(
        parent_path(dir).value_or(std::string()), last_component(dir).value_or(std::string_view()),
        [&](const std::string& path) { return planned.has(path) || path_exists(fs, path); });
}

// Orders folders parents first, as they are made.
bool shallower(const std::string& a, const std::string& b) {
    return path_depth(a) < path_depth(b);
}

bool folder_at(const FileSystem& fs, std::string_view path) {
    const SysResult<std::uint32_t> attributes = fs.attributes(path);
    return attributes.ok() && (attributes.value & file_attr::directory) != 0;
}

// The job's folders and files: the targets a moved folder keeps clear of.
PlanTargets job_targets(const Job& job, const FileList& items) {
    PlanTargets planned;
    {
        std::lock_guard lock(job.taken_lock);
        planned = job.taken.plan_folders;
    }
    for (const FileItemPtr& item : items) {
        planned.add_file(item->dst);
    }
    return planned;
}

void move_unlisted(std::vector<UnlistedFolder>& unlisted, std::string_view dest,
                   std::string_view from, std::string_view to) {
    for (UnlistedFolder& f : unlisted) {
        if (std::optional<std::string> moved = moved_path(f.dst, from, to)) {
            f.dst = std::move(*moved);
            f.name = moved_name(f.name, dest, to);
            f.made_name = true;
        }
    }
}

// The scan's folders, entries and unlisted folders in `from` move to `to`.
void move_scan(ScanOutput& scan, std::string_view dest, std::string_view from,
               std::string_view to) {
    for (std::string& dir : scan.create_dirs) {
        if (std::optional<std::string> moved = moved_path(dir, from, to)) {
            dir = std::move(*moved);
        }
    }
    for (PlanEntry& e : scan.entries) {
        if (std::optional<std::string> moved = moved_path(e.dst, from, to)) {
            e.dst = std::move(*moved);
            e.name = moved_name(e.name, dest, to);
            if (e.made_name == MadeName::no) {
                e.made_name = MadeName::folder;
            }
        }
    }
    move_unlisted(scan.unlisted, dest, from, to);
}

// The job's items in `from` that are still to be transferred move to `to` as new items (readers
// may hold the old ones), with its unlisted folders there. `folders` (`to` and the folders
// inside it that moved along) are the job's from now on.
void move_job(Job& job, std::string_view from, std::string_view to,
              const std::vector<std::string>& folders) {
    const FileListPtr files = job_files(job);
    auto moved_files = std::make_shared<FileList>(*files);
    bool any = false;
    for (FileItemPtr& item : *moved_files) {
        const FileState state = item->state.load();
        if ((state != FileState::pending && state != FileState::failed) || item->skip.load()) {
            continue;
        }
        std::optional<std::string> moved = moved_path(item->dst, from, to);
        if (!moved) {
            continue;
        }
        PlanEntry e{item->src, std::move(*moved), moved_name(item->name, job.dest_path, to),
                    item->size, item->cross_volume};
        e.made_name = item->made_name == MadeName::no ? MadeName::folder : item->made_name;
        FileItemPtr fresh = make_file_item(e);
        if (state == FileState::failed) {
            fresh->state.store(FileState::failed);
            set_item_error(*fresh, item_error(*item));
        }
        item = std::move(fresh);
        any = true;
    }
    if (any) {
        install_files(job, std::move(moved_files));
    }
    {
        std::lock_guard lock(job.unfinished_lock);
        move_unlisted(job.unlisted_folders, job.dest_path, from, to);
    }
    std::lock_guard lock(job.taken_lock);
    for (const std::string& folder : folders) {
        job.taken.plan_folders.add_folder(folder);
    }
}

// How a folder of the plan stands once it is made.
enum class FolderMade {
    ready,     // created, or there already as a folder of its own name
    failed,    // not created
    elsewhere, // the name reaches an entry of another name: nothing created
};

// What making one folder of the plan came to, and the system's code when it failed.
struct Made {
    FolderMade made = FolderMade::ready;
    std::uint32_t code = 0;
};

// Whether the entry found at `dir` is of another name than the folder's (compared as
// target_key compares): `dir` is that entry's short name.
bool of_other_name(const SysResult<DirEntry>& there, std::string_view dir) {
    const std::optional<std::string_view> planned = last_component(dir);
    return there && planned && target_key(there.value.name) != target_key(*planned);
}

Made make_folder(const FileSystem& fs, const std::string& dir) {
    const std::string path = long_path(dir);
    std::uint32_t code = fs.create_folder(path);
    if (code == win_error::path_not_found) {
        code = create_folders(fs, path); // with its missing parents
    } else if (code != 0) {
        // Something may be there (the system refuses to create an existing folder with other
        // codes too): it is looked at under its own name.
        const SysResult<DirEntry> there = fs.find_entry(path);
        if (of_other_name(there, dir)) {
            return {FolderMade::elsewhere, 0};
        }
        if (there ? there.value.is_directory() : folder_at(fs, path)) {
            code = 0;
        }
    }
    return {code == 0 ? FolderMade::ready : FolderMade::failed, code};
}

// Reports a folder that could not be made and keeps it for a rerun, once per run.
void report_uncreated(Job& job, const std::string& dir, std::uint32_t code) {
    {
        std::lock_guard lock(job.unfinished_lock);
        std::vector<std::string>& uncreated = job.uncreated_folders;
        if (std::find(uncreated.begin(), uncreated.end(), dir) != uncreated.end()) {
            return; // reported already by this run
        }
        uncreated.push_back(dir);
    }
    add_error(job, "Can't create folder " + path_text(dir) + ": " +
                       os_error_standard_text(*job.ctx.system, code));
}

// Makes `dirs` in order (parents first). A folder made elsewhere moves to the next free
// numbered name that nothing on the disk and no target of `targets()` takes, by `move` (which
// moves it, and whatever is planned inside it, in `dirs` too), and is made there. The folders
// that cannot be made are reported once all are made: one of them may be reached by then
// through the short name of a folder made after it (its files would land there), and moves too.
void make_folders(Job& job, std::vector<std::string>& dirs,
                  const std::function<PlanTargets()>& targets,
                  const std::function<void(const std::string&, const std::string&)>& move) {
    const FileSystem& fs = *job.ctx.fs;
    std::optional<PlanTargets> planned;                 // made once a folder has to move
    const auto move_away = [&](const std::string dir) { // a copy: `move` changes `dirs`
        if (!planned) {
            planned = targets();
        }
        const std::string to = free_folder_name(fs, *planned, dir);
        planned->add_folder(to);
        move(dir, to);
    };
    std::vector<Made> made(dirs.size());
    std::vector<std::string> tried(dirs.size()); // the name each was made under
    // Another pass makes the folders moved after a pass: one that failed and now reaches an
    // entry of another name, and one that failed under a name it no longer has (a folder after
    // it moved away, and this one, inside or of the same name, moved along). A folder that
    // fails in the last pass is reported as it is.
    constexpr int PASSES = 3;
    for (int pass = 0; pass < PASSES; ++pass) {
        made.assign(dirs.size(), Made{});
        tried.assign(dirs.size(), std::string());
        std::size_t i = 0;
        while (i < dirs.size()) {
            const std::string dir = dirs[i];
            made[i] = make_folder(fs, dir);
            tried[i] = dir;
            if (made[i].made == FolderMade::elsewhere) {
                move_away(dir); // `dirs[i]` is now the new name: made next
                continue;
            }
            ++i;
        }
        bool again = false;
        for (std::size_t k = 0; pass + 1 < PASSES && k < dirs.size(); ++k) {
            if (made[k].made != FolderMade::failed) {
                continue;
            }
            if (dirs[k] != tried[k]) {
                again = true;
            } else if (of_other_name(fs.find_entry(long_path(dirs[k])), dirs[k])) {
                move_away(dirs[k]);
                again = true;
            }
        }
        if (!again) {
            break;
        }
    }
    for (std::size_t k = 0; k < dirs.size(); ++k) {
        if (made[k].made == FolderMade::failed) {
            report_uncreated(job, dirs[k], made[k].code);
        }
    }
}

} // namespace

void make_plan_folders(Job& job, ScanOutput& scan, const FileList& kept) {
    make_folders(
        job, scan.create_dirs,
        [&] {
            PlanTargets planned = job_targets(job, kept);
            for (const PlanEntry& e : scan.entries) {
                planned.add_file(e.dst);
            }
            for (const std::string& dir : scan.create_dirs) {
                planned.add_folder(dir);
            }
            return planned;
        },
        [&](const std::string& from, const std::string& to) {
            move_scan(scan, job.dest_path, from, to);
        });
}

void recheck_made_folders(Job& job) {
    const FileSystem& fs = *job.ctx.fs;
    const std::size_t top = path_depth(job.dest_path);
    std::vector<std::string> folders; // the folders to look at, each once
    std::unordered_set<std::string> seen;
    const auto add_with_parents = [&](std::optional<std::string> dir) {
        for (; dir && path_depth(*dir) > top && is_same_or_inside(*dir, job.dest_path);
             dir = parent_path(*dir)) {
            if (!seen.insert(target_key(*dir)).second) {
                break; // its parents are in already
            }
            folders.push_back(*dir);
        }
    };
    for (const FileItemPtr& item : *job_files(job)) {
        if (item->state.load() == FileState::pending && !item->skip.load()) {
            add_with_parents(parent_path(item->dst));
        }
    }
    std::unordered_set<std::string> to_make; // uncreated or found gone, in key form
    {
        std::lock_guard lock(job.unfinished_lock);
        for (const UnlistedFolder& f : job.unlisted_folders) {
            add_with_parents(f.dst);
        }
        for (const std::string& dir : job.uncreated_folders) {
            to_make.insert(target_key(dir));
        }
    }
    std::stable_sort(folders.begin(), folders.end(), shallower);

    std::vector<std::string> gone;
    for (const std::string& dir : folders) {
        const std::string key = target_key(dir);
        if (to_make.count(key) != 0) {
            continue; // kept from the run that could not make it
        }
        const std::optional<std::string> parent = parent_path(dir);
        const bool parent_gone = parent && to_make.count(target_key(*parent)) != 0;
        if (!parent_gone) {
            const SysResult<DirEntry> there = fs.find_entry(long_path(dir));
            if (there && there.value.is_directory() && !of_other_name(there, dir)) {
                continue;
            }
        }
        to_make.insert(key);
        gone.push_back(dir);
    }
    if (gone.empty()) {
        return;
    }
    std::lock_guard lock(job.unfinished_lock);
    std::vector<std::string>& uncreated = job.uncreated_folders;
    uncreated.insert(uncreated.end(), gone.begin(), gone.end());
    std::stable_sort(uncreated.begin(), uncreated.end(), shallower);
}

void make_uncreated_folders(Job& job) {
    std::vector<std::string> uncreated;
    {
        std::lock_guard lock(job.unfinished_lock);
        uncreated.swap(job.uncreated_folders);
    }
    make_folders(
        job, uncreated,
        [&] {
            PlanTargets planned = job_targets(job, *job_files(job));
            for (const std::string& dir : uncreated) {
                planned.add_folder(dir);
            }
            return planned;
        },
        [&](const std::string& from, const std::string& to) {
            std::vector<std::string> moved_dirs;
            for (std::string& dir : uncreated) {
                if (std::optional<std::string> moved = moved_path(dir, from, to)) {
                    dir = std::move(*moved);
                    moved_dirs.push_back(dir);
                }
            }
            move_job(job, from, to, moved_dirs);
        });
}

} // namespace kestrin
