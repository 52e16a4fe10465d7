#include "engine/appeared_targets.hpp"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "engine/job_host.hpp"
#include "engine/planner_checks.hpp"
#include "sys/os_helpers.hpp"

namespace kestrin {

bool settle_appeared_targets(Job& job, JobHost& host) {
    const FileListPtr files = job_files(job);
    std::vector<std::size_t> appeared; // positions in `files`
    for (std::size_t i = 0; i < files->size(); ++i) {
        const FileItem& item = *(*files)[i];
        if (item.state.load() != FileState::pending || item.overwrite || item.target_ours.load() ||
            item.skip.load()) {
            continue;
        }
        if (path_exists(*job.ctx.fs, item.dst)) {
            appeared.push_back(i);
        }
    }
    if (appeared.empty()) {
        return true;
    }

    set_status(job, JobStatus::scanning);
    set_phase(job, JobPhase::scan);
    host.mark_dirty();

    std::vector<PlanEntry> entries;
    std::vector<std::size_t> conflicts;
    entries.reserve(appeared.size());
    conflicts.reserve(appeared.size());
    for (const std::size_t i : appeared) {
        const FileItem& item = *(*files)[i];
        conflicts.push_back(entries.size());
        PlanEntry e{item.src, item.dst, item.name, item.size, item.cross_volume};
        e.made_name = item.made_name;
        entries.push_back(std::move(e));
    }
    // A new name must not land on any target of the list, the decided items' own included.
    if (!decide_conflicts(job, host, entries, conflicts, *files, {})) {
        return false;
    }

    // Items are not changed in place (readers may hold them): the decided ones are new items.
    auto settled = std::make_shared<FileList>(*files);
    for (std::size_t k = 0; k < appeared.size(); ++k) {
        (*settled)[appeared[k]] = make_file_item(entries[k]);
    }
    install_files(job, std::move(settled));
    host.mark_dirty();
    return true;
}

} // namespace kestrin
