#include "engine/planner_scan.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/job_paths.hpp"
#include "engine/planner_names.hpp"
#include "engine/target_key.hpp"
#include "sys/file_system.hpp"
#include "sys/os_helpers.hpp"
#include "util/path.hpp"

namespace kestrin {

namespace {

constexpr std::uint64_t DIRTY_EVERY_FILES = 256;

// The name a source gets at the destination (defined below).
std::string source_name(std::string_view src);

// One folder of a walk: its source, its destination and the display name of its path, whether
// the planner made up the destination's name or that of a folder above it, and whether the
// destination may hold entries already (it was there before the plan, or could not be looked
// at): only then are its subfolders looked for on the disk.
struct Frame {
    std::string src;
    std::string dst;
    std::string name;
    bool made_name = false;
    bool existed = true;
};

// Where a folder of the plan goes.
struct FolderPlace {
    std::string target;
    bool renamed = false; // the planner gave it a numbered name
    bool existed = false; // an entry of its name may be there already
};

struct Scanner {
    Job& job;
    JobHost& host;
    const FileSystem& fs;
    const System& system;
    ScanOutput out;

    [[nodiscard]] std::string error_text(std::uint32_t code) const {
        return os_error_standard_text(system, code);
    }

    // Folders that this plan moved whole by one rename: whatever now lies inside them is one
    // of this job's own files, which a later file of the plan must not land on.
    PlanTargets renamed_folders;
    // The folder being walked merges into one of them (it has the same target), so its files
    // must also keep clear of the files already there.
    bool walk_into_renamed = false;

    // Sources that an earlier plan of this job moved whole and that have not come back: they are
    // at their targets already.
    std::vector<std::size_t> moved_sources;

    // A rescan passes over the files the job already holds (an earlier run planned them) and
    // the folders an earlier run walked (listed whole then, or taken up again on their own as
    // unlisted folders), in comparison form.
    std::unordered_set<std::string> known_sources;
    std::unordered_set<std::string> known_folders;

    [[nodiscard]] bool known(const std::unordered_set<std::string>& set,
                             std::string_view path) const {
        return !set.empty() && set.count(target_key(path)) != 0;
    }

    void unlisted(const Frame& f, bool cross_volume, std::uint32_t code) {
        add_error(job, "Can't read folder " + path_text(f.src) + ": " + error_text(code));
        out.unlisted.push_back(
            {f.src, f.dst, f.name, cross_volume, walk_into_renamed, f.made_name});
    }

    // A whole source went over by one rename: its target, and for a folder everything inside
    // it, is the job's own, for the rest of this plan and for every later plan of the job
    // (kept at once: the rename stands whether or not this plan is installed).
    void moved_whole(std::size_t i, const std::string& target, bool is_folder) {
        if (is_folder) {
            out.targets.add_folder(target);
            renamed_folders.add_folder(target);
        } else {
            out.targets.add_file(target);
        }
        std::lock_guard lock(job.taken_lock);
        job.taken.moved.push_back({i, target, is_folder});
    }

    [[nodiscard]] bool taken(const std::string& path) const {
        return out.targets.has(path) || path_exists(fs, path);
    }

    // The target is another file of this job: planned already, or brought in by a whole-folder
    // rename of an earlier source.
    [[nodiscard]] bool ours(const std::string& target) const {
        return out.targets.has(target) || (walk_into_renamed && path_exists(fs, target));
    }

    // The path is a file of this job (planned, or brought in by a whole-folder rename), so no
    // folder of the plan may take it.
    [[nodiscard]] bool ours_file(const std::string& target) const {
        if (out.targets.has_file(target)) {
            return true;
        }
        if (!walk_into_renamed) {
            return false;
        }
        const auto attributes = fs.attributes(long_path(target));
        return attributes.ok() && (attributes.value & file_attr::directory) == 0;
    }

    // Planned targets of folders whose names reach other entries, by target_key, and the
    // numbered names they took instead: another source folder of the same name merges there.
    std::unordered_map<std::string, std::string> alias_moves;

    // "{name} ({n})" in `folder` for n = 2, 3, ...: the first folder target that nothing of the
    // plan or the disk takes.
    [[nodiscard]] std::string free_folder_target(std::string_view folder,
                                                 std::string_view name) const {
        return free_numbered_folder(folder, name,
                                    [this](const std::string& path) { return taken(path); });
    }

    // The folder target `target` (named `name` in `folder`) as the volume has it. Nothing there,
    // or an entry of that very name (compared as target_key compares): the folder goes there,
    // merging into a folder that is there. An entry of another name (the name is that entry's
    // short name: "LONGFO~1" opens "Long Folder Name"): the folder is not that entry, whose
    // files would meet the plan's under other names (one of them perhaps the job's own), so it
    // takes the next free numbered name, as it does beside a file of the job.
    [[nodiscard]] FolderPlace place_folder(std::string_view folder, std::string target,
                                           std::string_view name) {
        if (const auto moved = alias_moves.find(target_key(target)); moved != alias_moves.end()) {
            return {moved->second, true, false};
        }
        const SysResult<DirEntry> there = fs.find_entry(long_path(target));
        if (!there) {
            const bool missing = there.error == win_error::file_not_found ||
                                 there.error == win_error::path_not_found;
            return {std::move(target), false, !missing};
        }
        const std::string_view planned = last_component(target).value_or(std::string_view());
        if (target_key(there.value.name) == target_key(planned)) {
            return {std::move(target), false, true};
        }
        std::string numbered = free_folder_target(folder, name);
        alias_moves.emplace(target_key(target), numbered);
        return {std::move(numbered), true, false};
    }

    // A file target that another file of this job already takes gets the next free numbered
    // name. Answers the target to use (a name other than `target` is one the planner made up).
    [[nodiscard]] std::string unique_file_target(std::string target) const {
        if (!ours(target)) {
            return target;
        }
        const std::string folder = parent_path(target).value_or(std::string());
        const std::string name(last_component(target).value_or(std::string_view()));
        for (unsigned long long n = 2;; ++n) {
            std::string candidate = join_path(folder, numbered_name(name, n));
            if (!taken(candidate)) {
                return candidate;
            }
        }
    }

    // `made_name`: how the planner came by the name of `dst` (a number it adds makes it own).
    void add_file(std::string src, std::string dst, std::string name, std::uint64_t size,
                  bool cross_volume, MadeName made_name) {
        std::string target = unique_file_target(dst);
        if (target != dst) {
            made_name = MadeName::own;
            // Show the new name in place of the old last part of the display name.
            const std::size_t cut = name.rfind('\\');
            const std::string shown =
                path_text(last_component(target).value_or(std::string_view()));
            name = (cut == std::string::npos ? std::string() : name.substr(0, cut + 1)) + shown;
        }
        out.targets.add_file(target);
        PlanEntry e;
        e.src = std::move(src);
        e.dst = std::move(target);
        e.name = std::move(name);
        e.size = size;
        e.cross_volume = cross_volume;
        e.made_name = made_name;
        out.entries.push_back(std::move(e));
        job.scanned.fetch_add(1);
        job.scanned_bytes.fetch_add(size);
    }

    // `made_name`: the planner made up the name of `target` or of a folder above it. `existed`:
    // `target` may hold entries already.
    void walk(const std::string& source, const std::string& target, const std::string& item_name,
              bool cross_volume, bool made_name, bool existed) {
        std::vector<Frame> stack{{source, target, item_name, made_name, existed}};
        std::uint64_t files = 0;
        while (!stack.empty()) {
            if (job.cancel.load()) {
                return;
            }
            const Frame f = std::move(stack.back());
            stack.pop_back();
            out.create_dirs.push_back(f.dst);
            out.targets.add_folder(f.dst);
            if (!known(known_folders, f.src)) {
                out.walked_dirs.push_back(f.src); // a folder listed again is there already
            }

            const auto listing = fs.list_folder(long_path(f.src));
            if (!listing) {
                unlisted(f, cross_volume, listing.error);
                continue;
            }
            for (const DirEntry& e : listing.value) {
                std::string child_src = join_path(f.src, e.name);
                std::string child_dst = join_path(f.dst, e.name);
                std::string child_name = f.name + "\\" + path_text(e.name);
                bool child_made = f.made_name;
                if (e.is_directory()) {
                    if (e.is_linked_folder()) {
                        add_lasting_error(job, "Skipped linked folder " + path_text(child_src),
                                          f.src);
                    } else if (!known(known_folders, child_src)) {
                        bool child_existed = false;
                        bool renamed = false;
                        if (ours_file(child_dst)) {
                            // A file of this job already goes there (two merged folders, one
                            // holding a file and one a folder of that name): the folder takes the
                            // next free numbered name, as a top-level folder source does.
                            child_dst = free_folder_target(f.dst, e.name);
                            renamed = true;
                        } else if (f.existed) {
                            FolderPlace place = place_folder(f.dst, std::move(child_dst), e.name);
                            child_dst = std::move(place.target);
                            renamed = place.renamed;
                            child_existed = place.existed;
                        }
                        if (renamed) {
                            child_name =
                                f.name + "\\" + path_text(last_component(child_dst).value_or(""));
                            child_made = true;
                        }
                        stack.push_back({std::move(child_src), std::move(child_dst),
                                         std::move(child_name), child_made, child_existed});
                    }
                    continue;
                }
                if (known(known_sources, child_src)) {
                    continue;
                }
                std::uint64_t size = e.size;
                if ((e.attributes & file_attr::reparse_point) != 0 &&
                    is_name_surrogate(e.reparse_tag)) {
                    // A link to a file: the size of the file it points to.
                    const auto st = fs.stat(long_path(child_src), LinkMode::follow);
                    size = st ? st.value.size : 0;
                }
                add_file(std::move(child_src), std::move(child_dst), std::move(child_name), size,
                         cross_volume, child_made ? MadeName::folder : MadeName::no);
                if (++files % DIRTY_EVERY_FILES == 0) {
                    host.mark_dirty();
                }
            }
            if (!listing.value.complete()) {
                // The listing broke off: what it gave is planned, but the rest of this folder
                // (and its subfolders) is not, so the job must not end as if it were whole.
                unlisted(f, cross_volume, listing.value.cut_short);
            }
        }
    }

    // Looks at source `i` of the job: a file gives one entry, a folder is walked, and a whole
    // source on the destination's volume may be moved at once by a rename. `dest_root` is the
    // volume root of the destination.
    void source(std::size_t i, const std::string& dest_root) {
        const std::string& dest = job.dest_path;
        const std::string op_word = job.op == Op::move ? "move" : "copy";
        if (std::find(moved_sources.begin(), moved_sources.end(), i) != moved_sources.end()) {
            return;
        }
        const std::string& src = job.source_paths[i];
        const std::string shown = path_text(i < job.sources.size() ? job.sources[i] : src);

        const auto sst = fs.stat(long_path(src), LinkMode::follow);
        if (!sst) {
            add_error(job, shown + ": " + error_text(sst.error));
            out.unread.push_back(i);
            return;
        }
        const std::string name = source_name(src);
        const bool is_folder = sst.value.is_folder();
        const auto parent = parent_path(src);
        const bool same_folder = parent.has_value() && same_path(*parent, dest);

        if (is_folder && is_same_or_inside(dest, src)) {
            add_lasting_error(job, "Can't " + op_word + " \"" + name + "\" into itself");
            return;
        }
        const bool cross_volume = volume_root(*job.ctx.volumes, src) != dest_root;

        std::string target;
        bool made_name = false; // the planner chose the name of `target`
        if (job.op == Op::move) {
            if (same_folder) {
                return; // already where it is to go
            }
            target = join_path(dest, name);
            // A whole source moves in one rename when nothing has or will have its name.
            if (!cross_volume && !taken(target)) {
                const std::uint32_t err = fs.move_file(long_path(src), long_path(target), 0);
                if (err == 0) {
                    job.instant.fetch_add(1);
                    moved_whole(i, target, is_folder);
                    host.mark_dirty();
                    return;
                }
            }
        } else if (same_folder) {
            for (unsigned long long n = 1;; ++n) {
                target = join_path(dest, copy_name(name, is_folder, n));
                if (!taken(target)) {
                    break;
                }
            }
            made_name = true;
        } else {
            target = join_path(dest, name);
        }

        bool existed = false;
        if (is_folder && out.targets.has_file(target)) {
            // An earlier source of this job is a file of that name: the folder takes the next
            // free numbered name instead of meeting it.
            target = free_folder_target(dest, name);
            made_name = true;
        } else if (is_folder && out.targets.has_folder(target)) {
            existed = true; // a folder of the job's, perhaps moved whole with all it holds
        } else if (is_folder) {
            FolderPlace place = place_folder(dest, std::move(target), name);
            target = std::move(place.target);
            made_name = made_name || place.renamed;
            existed = place.existed;
        }
        const std::string item_name =
            path_text(last_component(target).value_or(std::string_view()));
        // Only a folder that merges into one renamed whole by this plan meets files of the job
        // on the disk; every other source, a file above all, meets the user's files there.
        walk_into_renamed = is_folder && renamed_folders.has_folder(target);
        if (!is_folder) {
            add_file(src, target, item_name, sst.value.size, cross_volume,
                     made_name ? MadeName::own : MadeName::no);
        } else {
            walk(src, target, item_name, cross_volume, made_name, existed);
        }
    }
};

// The name a source gets at the destination: its last component, or for a root "Drive {}"
// with the root's text stripped of separators and colons ("D:\" -> "Drive D").
std::string source_name(std::string_view src) {
    if (const auto last = last_component(src)) {
        return path_text(*last);
    }
    std::string text = path_text(src);
    while (!text.empty() && (text.back() == '\\' || text.back() == '/' || text.back() == ':')) {
        text.pop_back();
    }
    // A share root ("\\srv\share\") must still give a single name.
    std::size_t start = 0;
    while (start < text.size() && (text[start] == '\\' || text[start] == '/')) {
        ++start;
    }
    text = text.substr(start);
    for (char& c : text) {
        if (c == '\\' || c == '/' || c == ':') {
            c = ' ';
        }
    }
    return "Drive " + text;
}

// Of `sources` (indexes), those that an earlier plan of the job moved whole and that are at their
// source paths again are planned afresh by this scan. When their old targets are gone, the user
// put them back (as an undo in Explorer does): the whole moves are forgotten, and whatever lies
// at the old targets later meets them as anything of the user's does. When an old target is
// still there, what stands at the source path is something new (an editor's autosave, a sync
// tool): the target keeps what went over and stays the job's own, so the new source takes
// another name and never goes over it. A source path that one of the job's own targets holds (a
// file it brought there) is not a source back.
void forget_returned_sources(Job& job, JobHost& host, const std::vector<std::size_t>& sources) {
    std::vector<MovedWhole> moved;
    PlanTargets own;
    {
        std::lock_guard lock(job.taken_lock);
        moved = job.taken.moved;
        own = job.taken.plan_folders;
    }
    if (moved.empty()) {
        return;
    }
    for (const MovedWhole& m : moved) {
        if (m.is_folder) {
            own.add_folder(m.target);
        } else {
            own.add_file(m.target);
        }
    }
    for (const FileItemPtr& item : *job_files(job)) {
        own.add_file(item->dst);
    }
    const auto inside_own = [&](const std::string& path) {
        return own.has(path) || std::any_of(moved.begin(), moved.end(), [&](const MovedWhole& m) {
                   return m.is_folder && is_same_or_inside(path, m.target);
               });
    };
    // Records are told apart by their targets: a source back beside its kept target may have
    // gone over whole again to another name, under the same source index.
    std::vector<std::string> returned; // targets of the moves put back
    std::vector<std::string> beside;   // targets kept while their sources stand again
    for (const MovedWhole& m : moved) {
        if (m.source_back || m.source >= job.source_paths.size() ||
            std::find(sources.begin(), sources.end(), m.source) == sources.end()) {
            continue;
        }
        const std::string& src = job.source_paths[m.source];
        if (inside_own(src) || !path_exists(*job.ctx.fs, src)) {
            continue;
        }
        (path_exists(*job.ctx.fs, m.target) ? beside : returned).push_back(m.target);
    }
    if (returned.empty() && beside.empty()) {
        return;
    }
    const auto listed = [](const std::vector<std::string>& targets, const MovedWhole& m) {
        return std::find(targets.begin(), targets.end(), m.target) != targets.end();
    };
    {
        std::lock_guard lock(job.taken_lock);
        std::erase_if(job.taken.moved,
                      [&](const MovedWhole& m) { return !m.source_back && listed(returned, m); });
        for (MovedWhole& m : job.taken.moved) {
            if (!m.source_back && listed(beside, m)) {
                m.source_back = true;
            }
        }
    }
    // A move put back counts again if it goes over whole again; one whose target still holds
    // what went over stays counted.
    job.instant.fetch_sub(returned.size());
    host.mark_dirty();
}

// A scanner that starts from what the job's earlier plans put at the destination.
Scanner start_scan(Job& job, JobHost& host) {
    Scanner sc{job, host, *job.ctx.fs, *job.ctx.system, {}, {}, false, {}, {}, {}, {}};
    std::lock_guard lock(job.taken_lock);
    sc.out.targets = job.taken.plan_folders;
    for (const MovedWhole& m : job.taken.moved) {
        if (m.is_folder) {
            sc.out.targets.add_folder(m.target);
            sc.renamed_folders.add_folder(m.target);
        } else {
            sc.out.targets.add_file(m.target);
        }
        if (!m.source_back) {
            sc.moved_sources.push_back(m.source);
        }
    }
    return sc;
}

} // namespace

ScanResult scan_sources(Job& job, JobHost& host) {
    const FileSystem& fs = *job.ctx.fs;
    const std::string& dest = job.dest_path;

    // The destination: the path as the job holds it first; when it is missing, create it with
    // its parents.
    auto st = fs.stat(dest, LinkMode::follow);
    if (!st) {
        const std::uint32_t err = create_folders(fs, long_path(dest));
        if (err != 0) {
            return {PlanStatus::error,
                    "Can't create the destination folder: " +
                        os_error_standard_text(*job.ctx.system, err),
                    {}};
        }
        // Read again on the extended-length form, which also reaches folders whose path is
        // longer than the system's plain limit.
        st = fs.stat(long_path(dest), LinkMode::follow);
    }
    if (!st || !st.value.is_folder()) {
        return {PlanStatus::error, "The destination is not a folder", {}};
    }

    set_status(job, JobStatus::scanning);
    set_phase(job, JobPhase::scan);
    host.mark_dirty();

    std::vector<std::size_t> every_source(job.source_paths.size());
    for (std::size_t i = 0; i < every_source.size(); ++i) {
        every_source[i] = i;
    }
    forget_returned_sources(job, host, every_source);
    Scanner sc = start_scan(job, host);
    const std::string dest_root = volume_root(*job.ctx.volumes, dest);

    for (std::size_t i = 0; i < job.source_paths.size(); ++i) {
        if (job.cancel.load()) {
            return {PlanStatus::stop, {}, {}};
        }
        sc.source(i, dest_root);
    }
    if (job.cancel.load()) {
        return {PlanStatus::stop, {}, {}};
    }
    return {PlanStatus::proceed, {}, std::move(sc.out)};
}

ScanResult rescan(Job& job, JobHost& host, const std::vector<std::size_t>& sources,
                  const std::vector<UnlistedFolder>& folders) {
    forget_returned_sources(job, host, sources);
    Scanner sc = start_scan(job, host);
    for (const FileItemPtr& item : *job_files(job)) {
        sc.known_sources.insert(target_key(item->src));
        sc.out.targets.add_file(item->dst);
    }
    {
        std::lock_guard lock(job.cleanup_lock);
        for (const std::string& dir : job.cleanup_dirs) {
            sc.known_folders.insert(target_key(dir));
        }
    }
    const std::string dest_root = volume_root(*job.ctx.volumes, job.dest_path);
    for (const std::size_t i : sources) {
        if (job.cancel.load()) {
            break;
        }
        if (i < job.source_paths.size()) {
            sc.source(i, dest_root);
        }
    }
    for (const UnlistedFolder& f : folders) {
        if (job.cancel.load()) {
            break;
        }
        sc.walk_into_renamed = f.into_renamed;
        // Listed again under a folder that the earlier run planned: it may hold entries.
        sc.walk(f.src, f.dst, f.name, f.cross_volume, f.made_name, true);
    }
    if (job.cancel.load()) {
        return {PlanStatus::stop, {}, {}};
    }
    return {PlanStatus::proceed, {}, std::move(sc.out)};
}

} // namespace kestrin
