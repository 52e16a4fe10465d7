/*
 * Runs the checks between a finished scan and the job's file list: free space on the destination,
 * files too big for a FAT volume, and targets that already exist. Each check can open a question
 * through ask_prompt, which blocks the job thread until the page answers or the job is cancelled.
 * Existing targets are settled by decide_conflicts, whose renames go through PlannedTargets so a
 * new name never lands on a path the plan already writes. check_and_install then has the folders
 * made and installs the kept items followed by the scan's entries. It then hands the scan's
 * walked, created, unread and unlisted folders to the job, each under its own lock; every path
 * that returns false leaves before anything is installed.
 */
#include "engine/planner_checks.hpp"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "engine/job_host.hpp"
#include "engine/job_paths.hpp"
#include "engine/plan_folders.hpp"
#include "engine/planner_names.hpp"
#include "engine/target_entry.hpp"
#include "engine/target_key.hpp"
#include "sys/os_helpers.hpp"
#include "util/format_size.hpp"
#include "util/path.hpp"

namespace kestrin {
namespace {

constexpr ChoiceSpec SPACE_CHOICES[] = {
    {"continue", "Copy anyway", "primary"},
    {"cancel", "Cancel", "danger"},
};
constexpr ChoiceSpec FAT_CHOICES[] = {
    {"skip", "Skip those files", "primary"},
    {"cancel", "Cancel", "danger"},
};
constexpr ChoiceSpec CONFLICT_CHOICES[] = {
    {"overwrite", "Replace", "primary"}, {"skip", "Skip", ""},
    {"rename", "Keep both", ""},         {"newer", "Replace older", ""},
    {"cancel", "Cancel", "danger"},
};

// The volume's file-system name may carry a NUL inside the string, so only the text before the
// first NUL is compared (npos keeps it all), lowercased in ASCII: "FAT32" and "fat" match, while
// "exFAT" lowers to "exfat" and does not.
bool is_fat_name(std::string_view fs) {
    std::string lower(fs.substr(0, fs.find('\0')));
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower == "fat" || lower == "fat32";
}

// The destination paths the plan already gives out, in comparison form, so that a new name
// never lands on a file that another entry of the same plan writes.
class PlannedTargets {
public:
    // Excluded entries write nothing, so they are left out; kept items, live entries and the
    // folders to create all count as taken.
    PlannedTargets(const FileList& kept, const std::vector<PlanEntry>& entries,
                   const std::vector<std::string>& create_dirs) {
        for (const FileItemPtr& item : kept) {
            add(item->dst);
        }
        for (const PlanEntry& e : entries) {
            if (!e.excluded) {
                add(e.dst);
            }
        }
        for (const std::string& dir : create_dirs) {
            add(dir);
        }
    }
    // Paths are stored and looked up in the form target_key gives them, so two spellings that map
    // to one key count as one target.
    void add(std::string_view path) { keys_.insert(target_key(path)); }
    [[nodiscard]] bool contains(std::string_view path) const {
        return keys_.count(target_key(path)) != 0;
    }

private:
    std::unordered_set<std::string> keys_;
};

// "{stem} ({n}){ext}" in the folder of `dst` for n = 2, 3, ...: the first name that neither
// exists nor is planned already. A name the planner made up goes on with its own numbering
// ("x (2).txt" -> "x (3).txt", "a - Copy.txt" -> "a - Copy (2).txt").
std::string free_numbered_name(const FileSystem& fs, const PlannedTargets& planned,
                               std::string_view dst, MadeName made_name) {
    // A dst with no parent gives an empty folder, and one with no last component an empty name.
    const std::string folder = parent_path(dst).value_or(std::string());
    const std::string_view last = last_component(dst).value_or(std::string_view());
    // For the planner's own names the trailing " (n)" is dropped first, so "x (2).txt" gives base
    // "x.txt"; candidate n = 2 is "x (2).txt" itself, found on disk, and the loop moves on to "x
    // (3).txt".
    const std::string name = made_name == MadeName::own ? numbering_base(last) : std::string(last);
    for (unsigned long long n = 2;; ++n) {
        std::string candidate = join_path(folder, numbered_name(name, n));
        // The loop has no upper bound and ends at the first candidate neither planned nor on disk;
        // the in-memory set is checked before the disk is touched.
        if (!planned.contains(candidate) && !path_exists(fs, candidate)) {
            return candidate;
        }
    }
}

// The entry's target moves to the next free numbered name, which is then the planner's own.
void give_new_name(const FileSystem& fs, PlanEntry& entry, PlannedTargets& planned) {
    // Marking the new name as the planner's own lets a later rename keep counting from it instead
    // of nesting " (2) (2)".
    entry.dst = free_numbered_name(fs, planned, entry.dst, entry.made_name);
    entry.made_name = MadeName::own;
    // Added at once so the next entry renamed in the same pass cannot pick the same candidate.
    planned.add(entry.dst);
}

// decide_conflicts never passes "ask" here: with entries to decide it replaces "ask" by the answer
// or returns first, and with none it calls only give_new_name.
void apply_choice(Job& job, Conflict choice, PlanEntry& entry, PlannedTargets& planned) {
    const FileSystem& fs = *job.ctx.fs;
    switch (choice) {
    case Conflict::overwrite:
        entry.overwrite = true;
        break;
    case Conflict::skip:
        entry.excluded = true;
        break;
    case Conflict::rename:
        give_new_name(fs, entry, planned);
        break;
    case Conflict::newer: {
        const SysResult<FileStat> src = fs.stat(long_path(entry.src), LinkMode::follow);
        const SysResult<FileStat> dst = fs.stat(long_path(entry.dst), LinkMode::follow);
        // When either side cannot be stat'ed the times cannot be compared, and the entry is
        // overwritten.
        if (!src || !dst) {
            entry.overwrite = true;
            break;
        }
        // Signed difference of the two write times, so an older source is negative: a source 3 s
        // newer (30,000,000) is overwritten, one 1 s newer or any older is excluded.
        const std::int64_t d = static_cast<std::int64_t>(src.value.last_write_time) -
                               static_cast<std::int64_t>(dst.value.last_write_time);
        if (d >= NEWER_MIN_DIFFERENCE) {
            entry.overwrite = true;
        } else {
            entry.excluded = true;
        }
        break;
    }
    case Conflict::ask:
        break;
    }
}

} // namespace

std::vector<Choice> build_choices(std::span<const ChoiceSpec> specs) {
    std::vector<Choice> choices;
    choices.reserve(specs.size());
    for (const ChoiceSpec& s : specs) {
        choices.push_back(Choice{std::string(s.id), std::string(s.label), std::string(s.style)});
    }
    return choices;
}

Prompt build_prompt(std::string_view kind, std::string_view title, std::string_view message,
                    std::span<const ChoiceSpec> choices) {
    return Prompt{std::string(kind), std::string(title), std::string(message),
                  build_choices(choices)};
}

std::string drive_text(const DriveBrief& drive) {
    if (drive.letter.empty()) {
        return drive.root;
    }
    if (drive.label.empty()) {
        return drive.letter + ":";
    }
    return drive.label + " (" + drive.letter + ":)";
}

std::vector<std::string> conflict_names(const std::vector<std::size_t>& conflicts,
                                        const std::vector<PlanEntry>& entries) {
    std::vector<std::string> names;
    // Quotes at most MAX_CONFLICT_NAMES names, however many conflicts there are; the rest is
    // counted by conflict_prompt.
    for (std::size_t i = 0; i < conflicts.size() && i < MAX_CONFLICT_NAMES; ++i) {
        names.push_back("\"" + display_name(entries[conflicts[i]].dst) + "\"");
    }
    return names;
}

Prompt space_prompt(std::uint64_t needed, const DriveBrief& drive, std::uint64_t available) {
    return build_prompt("space", "Not enough free space",
                        "This transfer needs " + format_size(needed) + " but " + drive_text(drive) +
                            " has only " + format_size(available) + " free.",
                        SPACE_CHOICES);
}

Prompt fat_prompt(std::size_t too_big, const DriveBrief& drive, std::string_view file_system) {
    return build_prompt("fat32", "Files too big for this drive",
                        std::to_string(too_big) + " file(s) are bigger than 4 GB, but " +
                            drive_text(drive) + " is formatted as " + std::string(file_system) +
                            ", which can't store files that big. Formatting the drive as exFAT "
                            "or NTFS removes this limit.",
                        FAT_CHOICES);
}

Prompt conflict_prompt(const std::vector<std::size_t>& conflicts,
                       const std::vector<PlanEntry>& entries) {
    const std::size_t n = conflicts.size();
    const std::string title =
        n == 1 ? std::string("1 file already exists") : std::to_string(n) + " files already exist";
    std::string names;
    for (const std::string& name : conflict_names(conflicts, entries)) {
        names += names.empty() ? name : ", " + name;
    }
    // With 5 conflicts the title is "5 files already exist" and the message lists three names then
    // " and 2 more".
    const std::string rest =
        n > MAX_CONFLICT_NAMES ? " and " + std::to_string(n - MAX_CONFLICT_NAMES) + " more" : "";
    return build_prompt("conflict", title, "The destination already has " + names + rest + ".",
                        CONFLICT_CHOICES);
}

std::optional<std::string> ask_prompt(Job& job, JobHost& host, Prompt prompt) {
    {
        // An answer given while no question was open belongs to no question.
        std::lock_guard lock(job.answer_lock);
        // Cleared before the prompt is published, so a click that arrives for this prompt cannot
        // be wiped afterwards.
        job.answer.reset();
    }
    // The ids are copied before the prompt is moved into the job, since the wait checks answers
    // against them.
    std::vector<std::string> ids;
    for (const Choice& c : prompt.choices) {
        ids.push_back(c.id);
    }
    {
        std::lock_guard lock(job.prompt_lock);
        job.prompt = std::move(prompt);
    }
    // Saved so that after the question the job returns to the status it had, such as scanning.
    const JobStatus before = job_status(job);
    set_status(job, JobStatus::waiting);
    host.mark_dirty();

    std::optional<std::string> answer;
    {
        std::unique_lock wake(job.wake_lock);
        // A cancel set while waiting ends the loop with no answer, which leads to the stop path
        // below.
        while (!job.cancel.load()) {
            std::optional<std::string> taken;
            {
                std::lock_guard lock(job.answer_lock);
                // The answer is taken out each pass, so an id foreign to this prompt is dropped
                // and not seen again.
                taken = std::exchange(job.answer, std::nullopt);
            }
            if (taken && std::find(ids.begin(), ids.end(), *taken) != ids.end()) {
                answer = std::move(taken);
                break;
            }
            wait_for_wake(job, wake);
        }
    }

    {
        std::lock_guard lock(job.prompt_lock);
        job.prompt.reset();
    }
    // The prompt is cleared and the status restored on every exit, answered or cancelled.
    set_status(job, before);
    host.mark_dirty();
    if (answer && *answer != "cancel") {
        return answer;
    }
    // A "cancel" answer and a cancel during the wait both end here: cancel is set, a paused job is
    // released, and waiters are woken so they can see it.
    job.cancel.store(true);
    job.paused.store(false);
    notify_job(job);
    return std::nullopt;
}

bool decide_conflicts(Job& job, JobHost& host, std::vector<PlanEntry>& entries,
                      const std::vector<std::size_t>& conflicts, const FileList& kept,
                      const std::vector<std::string>& create_dirs) {
    if (conflicts.empty()) {
        return true;
    }
    // What stands at a name the planner made up, or at the path only through another name (the
    // short name of the entry or of a folder above it), is not what the plan meant to meet: such
    // an entry gets a new name, whatever the rule, and is not asked about. The rule decides only
    // entries of the planned path.
    const FileSystem& fs = *job.ctx.fs;
    std::vector<std::size_t> by_rule;
    std::vector<bool> new_name(conflicts.size(), false);
    NamedFolders named;
    // An entry is renamed without asking when its name is the planner's own or entry_named reports
    // its target is not named as planned; one NamedFolders is passed to every call.
    for (std::size_t k = 0; k < conflicts.size(); ++k) {
        const PlanEntry& e = entries[conflicts[k]];
        new_name[k] = e.made_name != MadeName::no || !entry_named(fs, job.dest_path, e.dst, &named);
        if (!new_name[k]) {
            by_rule.push_back(conflicts[k]);
        }
    }
    Conflict choice = job.conflict;
    // The question is asked only when some entry falls under the rule; if all get new names the
    // rule "ask" is never put.
    if (choice == Conflict::ask && !by_rule.empty()) {
        const std::optional<std::string> answer =
            ask_prompt(job, host, conflict_prompt(by_rule, entries));
        if (!answer) {
            return false;
        }
        const std::optional<Conflict> chosen = parse_conflict(*answer);
        // An answer that parses to no rule, or to "ask" again, stops the plan like a cancel.
        if (!chosen || *chosen == Conflict::ask) {
            return false;
        }
        choice = *chosen;
    }
    // Built after the question and from the entries as they stand, so FAT-skipped entries do not
    // block names.
    PlannedTargets planned(kept, entries, create_dirs);
    // Entries are handled in order, so each rename sees the names given to the ones before it.
    for (std::size_t k = 0; k < conflicts.size(); ++k) {
        PlanEntry& e = entries[conflicts[k]];
        if (new_name[k]) {
            give_new_name(fs, e, planned);
        } else {
            apply_choice(job, choice, e, planned);
        }
    }
    return true;
}

bool check_and_install(Job& job, JobHost& host, ScanOutput scan, const FileList& kept) {
    std::vector<PlanEntry>& entries = scan.entries;
    const std::vector<std::string>& create_dirs = scan.create_dirs;
    const FileSystem& fs = *job.ctx.fs;
    const Volumes& volumes = *job.ctx.volumes;
    const std::string& dest = job.dest_path;

    // Free space: renames on one volume need none.
    if (!entries.empty()) {
        std::uint64_t needed = 0;
        for (const PlanEntry& e : entries) {
            // A copy needs room for every entry; a move only for those going to another volume.
            // Moving three 10 MB files of which one crosses volumes needs 10 MB.
            if (job.op == Op::copy || e.cross_volume) {
                needed += e.size;
            }
        }
        if (needed > 0) {
            const SysResult<DiskSpace> space = volumes.disk_space(dest);
            // When the free space cannot be read no question is asked and the plan goes on.
            if (space && space.value.free_to_caller < needed) {
                if (!ask_prompt(job, host,
                                space_prompt(needed, job.dst_drive, space.value.free_to_caller))) {
                    return false;
                }
            }
        }
    }

    // FAT limit.
    const SysResult<VolumeInformation> info =
        volumes.volume_information(volume_root(volumes, dest));
    if (info && is_fat_name(info.value.file_system)) {
        std::vector<std::size_t> too_big;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Every entry at 4 GiB or more is counted and later excluded, whatever its state.
            if (entries[i].size >= FAT_FILE_LIMIT) {
                too_big.push_back(i);
            }
        }
        if (!too_big.empty()) {
            const std::string fs_name =
                info.value.file_system.substr(0, info.value.file_system.find('\0'));
            // The only non-cancel answer is "skip", so reaching the next loop means those files
            // are left out.
            if (!ask_prompt(job, host, fat_prompt(too_big.size(), job.dst_drive, fs_name))) {
                return false;
            }
            for (const std::size_t i : too_big) {
                entries[i].excluded = true;
            }
        }
    }

    // Conflicts with files and folders that exist.
    std::vector<std::size_t> conflicts;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Only live entries whose target exists are conflicts, so files skipped for the FAT limit
        // are never asked about.
        if (!entries[i].excluded && path_exists(fs, entries[i].dst)) {
            conflicts.push_back(i);
        }
    }
    if (!decide_conflicts(job, host, entries, conflicts, kept, create_dirs)) {
        return false;
    }

    // Folders, also those whose files all ended up excluded. One whose name the volume takes for
    // another entry moves, with what the plan puts inside it, to a numbered name.
    make_plan_folders(job, scan, kept);

    // The file list.
    auto files = std::make_shared<FileList>();
    // Kept items come first, keeping the earlier run's order, then the new entries in scan order.
    files->reserve(kept.size() + entries.size());
    files->insert(files->end(), kept.begin(), kept.end());
    for (const PlanEntry& e : entries) {
        files->push_back(make_file_item(e));
    }
    install_files(job, std::move(files));
    {
        std::lock_guard lock(job.cleanup_lock);
        // Walked folders are appended to the job's, not replacing those of earlier runs.
        job.cleanup_dirs.insert(job.cleanup_dirs.end(),
                                std::make_move_iterator(scan.walked_dirs.begin()),
                                std::make_move_iterator(scan.walked_dirs.end()));
    }
    {
        // The job's own from now on: a later plan merges into them, it does not meet them.
        std::lock_guard lock(job.taken_lock);
        for (const std::string& dir : create_dirs) {
            job.taken.plan_folders.add_folder(dir);
        }
    }
    {
        std::lock_guard lock(job.unfinished_lock);
        // Moved in whole, so an empty list here also clears what the job held.
        job.unread_sources = std::move(scan.unread);
        job.unlisted_folders = std::move(scan.unlisted);
    }
    host.mark_dirty();
    return true;
}

} // namespace kestrin
