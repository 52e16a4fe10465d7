#pragma once
// The JSON forms of the history and the reader of "history.json".
#include <string>
#include <string_view>

#include "records/history.hpp"
#include "records/read_result.hpp"
#include "json/writer.hpp"

namespace kestrin {

// The keys in declared order.
inline constexpr std::string_view HISTORY_KEYS[] = {
    "time", "op", "title", "dest", "bytes", "files", "failed", "secs", "speed", "peak", "result"};

// One entry: an object carrying all eleven keys (unknown keys skipped, a key written twice
// refused) or an array of exactly eleven values in declared order.
[[nodiscard]] ReadResult<HistoryEntry> history_entry_from_value(const json::Value& v);

// The JSON text of "history.json" (after any byte-order mark): an array of entries. One bad
// entry refuses the whole list.
[[nodiscard]] ReadResult<History> parse_history(std::string_view text);

// Keys in declared order. A figure that is not finite is written as 0.0 so that the text
// always reads back.
void write_json(json::Writer& w, const HistoryEntry& e);
void write_json(json::Writer& w, const History& list);
// The whole list: compact (the history reply) or pretty (the file).
[[nodiscard]] std::string history_json(const History& list, json::Style style);

} // namespace kestrin
