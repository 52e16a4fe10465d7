#pragma once
// The second half of the plan: the free-space, file-size and name-conflict checks with the
// questions they ask, the creation of the destination folders, and the installation of the
// job's file list. Also how a job asks a question and waits for the page's answer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/job.hpp"
#include "engine/planner_scan.hpp"
#include "records/job_records.hpp"

namespace kestrin {

class JobHost;

// Files of this size and larger cannot be stored on a FAT volume.
inline constexpr std::uint64_t FAT_FILE_LIMIT = 4ULL * 1024 * 1024 * 1024;
// A source at least this much newer (in 100 ns units: 2 s) replaces its destination ("newer").
inline constexpr std::int64_t NEWER_MIN_DIFFERENCE = 20'000'000;
// Conflicting names quoted in the conflict question.
inline constexpr std::size_t MAX_CONFLICT_NAMES = 3;

// One answer button before it becomes a Choice.
struct ChoiceSpec {
    std::string_view id;
    std::string_view label;
    std::string_view style; // "primary", "danger" or empty
};

// One Choice per entry, in order, texts copied unchanged.
[[nodiscard]] std::vector<Choice> build_choices(std::span<const ChoiceSpec> specs);

[[nodiscard]] Prompt build_prompt(std::string_view kind, std::string_view title,
                                  std::string_view message, std::span<const ChoiceSpec> choices);

// The destination drive as the questions name it: "{label} ({letter}:)", "{letter}:" without a
// label, or the drive's root when it has no letter.
[[nodiscard]] std::string drive_text(const DriveBrief& drive);

// The display names, between double quotes, of at most the first three conflicting entries.
[[nodiscard]] std::vector<std::string> conflict_names(const std::vector<std::size_t>& conflicts,
                                                      const std::vector<PlanEntry>& entries);

// The three questions, built from their figures.
[[nodiscard]] Prompt space_prompt(std::uint64_t needed, const DriveBrief& drive,
                                  std::uint64_t available);
[[nodiscard]] Prompt fat_prompt(std::size_t too_big, const DriveBrief& drive,
                                std::string_view file_system);
[[nodiscard]] Prompt conflict_prompt(const std::vector<std::size_t>& conflicts,
                                     const std::vector<PlanEntry>& entries);

// Opens the question and waits for the page's answer. An answer that is not the id of one of
// the question's choices (a late or doubled click meant for another question) is dropped and
// the wait goes on. Answers the chosen id, or none when the job is to stop: it was cancelled
// while waiting, or the answer was "cancel" (which also sets cancel and clears pause).
[[nodiscard]] std::optional<std::string> ask_prompt(Job& job, JobHost& host, Prompt prompt);

// Decides the entries at `conflicts` (whose targets exist) by the job's conflict rule, asking
// the conflict question when the rule is "ask": each is marked overwrite or excluded, or gets
// the first free numbered name that no target of `kept`, of the other entries or of
// `create_dirs` takes. An entry whose name the planner made up, or whose target holds an entry
// of another name (reached through its short name), meets no rule: it gets such a new name and
// is left out of the question. False when the question ended the plan (stop); true at once when
// there are no conflicts.
[[nodiscard]] bool decide_conflicts(Job& job, JobHost& host, std::vector<PlanEntry>& entries,
                                    const std::vector<std::size_t>& conflicts, const FileList& kept,
                                    const std::vector<std::string>& create_dirs);

// The checks (space, then FAT limit, then conflicts), the folders and the file list, run after
// a scan on the job thread. The scan's files are installed after `kept` (the items of an earlier
// run, none for a first plan), whose targets no new name may take; its walked folders are added
// to the job's, and its unread sources and unlisted folders replace the job's. The folders are
// made by make_plan_folders (a folder made under a numbered name takes its entries along). Answers
// true when the file list is installed (proceed) and false when a question ended the plan (stop:
// nothing is installed).
[[nodiscard]] bool check_and_install(Job& job, JobHost& host, ScanOutput scan,
                                     const FileList& kept);

} // namespace kestrin
