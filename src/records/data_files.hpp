#pragma once
// "settings.json" and "history.json" in the data folder. Loading never fails: a file that
// counts as absent gives the default Settings or the empty history. Writing drops every
// failure. Callers keep writes of one file apart (the settings and history locks), since
// every write of a file goes through the same temporary file.
#include <string_view>

#include "records/history.hpp"
#include "records/settings.hpp"
#include "sys/file_system.hpp"
#include "sys/system.hpp"

namespace kestrin {

inline constexpr std::string_view SETTINGS_FILE = "settings.json";
inline constexpr std::string_view HISTORY_FILE = "history.json";

[[nodiscard]] Settings load_settings(const FileSystem& fs, const System& system);
void write_settings(const FileSystem& fs, const System& system, const Settings& settings);

[[nodiscard]] History load_history(const FileSystem& fs, const System& system);
void write_history(const FileSystem& fs, const System& system, const History& history);

// Puts the entry first and drops the oldest entries beyond HISTORY_LIMIT.
void push_history(History& history, HistoryEntry entry);

} // namespace kestrin
