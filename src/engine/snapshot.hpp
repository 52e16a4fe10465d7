#pragma once
// What the page sees of a job: the snapshot with its live figures, and the file list.
#include <cstddef>
#include <vector>

#include "records/job_records.hpp"

namespace kestrin {

struct Job;
struct FileItem;

inline constexpr std::size_t MAX_CURRENT = 6;          // files listed in a snapshot's current
inline constexpr std::size_t MAX_SNAPSHOT_ERRORS = 20; // job errors carried in a snapshot
inline constexpr double AVERAGE_DELAY = 0.2;           // seconds of running time before avg
inline constexpr double ETA_SPEED_FLOOR = 1.0;         // bytes per second; at or below: eta -1
inline constexpr std::size_t FILE_LIST_LIMIT = 3000;   // entries the job_files command returns

[[nodiscard]] JobSnapshot snapshot(const Job& job);

// The failed items first, then every other item (skipped ones included), each group in list
// order; at most `limit` entries.
[[nodiscard]] std::vector<FileEntry> list_files(const Job& job, std::size_t limit);

[[nodiscard]] FileEntry file_entry(const FileItem& item);

} // namespace kestrin
