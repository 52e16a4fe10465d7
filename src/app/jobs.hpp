#pragma once
// Creating jobs and what happens when one ends.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/core.hpp"
#include "records/enums.hpp"
#include "records/history.hpp"
#include "records/job_records.hpp"

namespace kestrin {

// The two choices a caller may leave open, in their one-byte form.
inline constexpr std::uint8_t CONFLICT_NOT_GIVEN = 255;
inline constexpr std::uint8_t VERIFY_NOT_GIVEN = 2;

// The refusals of start_transfer, as the page shows them.
inline constexpr std::string_view NO_SOURCES_TEXT = "Add some files or folders first.";
inline constexpr std::string_view NO_DEST_TEXT = "Choose where the files should go.";

// Most destinations kept in Settings.recent.
inline constexpr std::size_t RECENT_LIMIT = 6;

// The job's id, or the error text for the page.
using StartResult = std::variant<std::uint64_t, std::string>;

// The page's COPY or MOVE: refuses an empty source list or a blank destination, otherwise
// creates the job with the destination trimmed of white space.
[[nodiscard]] StartResult start_transfer(Core& core, std::vector<std::string> sources,
                                         std::string_view dest, Op op,
                                         std::optional<Conflict> conflict,
                                         std::optional<bool> verify);

// Every transfer becomes a job here. `conflict` 255 and `verify` 2 mean "from the settings".
// Returns the new job's id; never fails.
std::uint64_t create_job(Core& core, std::vector<std::string> sources, std::string dest, Op op,
                         std::string origin, std::uint8_t conflict, std::uint8_t verify);

// Removes every entry equal to `text` ignoring ASCII letter case only.
void drop_recent(std::vector<std::string>& recent, std::string_view text);

// The history entry of a finished job's snapshot, stamped with `now` (Unix seconds). Its
// failures are the failed files and the job's errors.
[[nodiscard]] HistoryEntry history_entry(const JobSnapshot& snapshot, std::uint64_t now);

// The body of the auto-hide watcher thread.
void finish_watcher(Core& core);

} // namespace kestrin
