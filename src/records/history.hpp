#pragma once
// One finished transfer as the history keeps it. Field order is the key order of the file and
// of the history reply.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrin {

struct HistoryEntry {
    std::uint64_t time = 0; // Unix seconds (UTC) at which the job finished
    std::string op;         // "copy" or "move", kept as plain text
    std::string title;
    std::string dest;
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    std::uint64_t failed = 0;
    double secs = 0.0;
    double speed = 0.0;
    double peak = 0.0;
    std::string result; // the job's final status name

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// Newest first.
using History = std::vector<HistoryEntry>;

// The most entries the program keeps.
inline constexpr std::size_t HISTORY_LIMIT = 300;

} // namespace kestrin
