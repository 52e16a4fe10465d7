#pragma once
// "settings.json" and "history.json" in the data folder. Loading never fails: a file that
// counts as absent gives the default Settings or the empty history. Writing drops every
// failure. Callers keep writes of one file apart (the settings and history locks), since
// every write of a file goes through the same temporary file.
#include <chrono>
#include <string_view>

#include "records/history.hpp"
#include "records/settings.hpp"
#include "sys/file_system.hpp"
#include "sys/system.hpp"

namespace kestrin {

inline constexpr std::string_view SETTINGS_FILE = "settings.json";
inline constexpr std::string_view HISTORY_FILE = "history.json";

[[nodiscard]] Settings load_settings(const FileSystem& fs, const System& system);

// What a load of "settings.json" found.
struct SettingsLoad {
    Settings settings; // the file's record; the defaults when it is absent or does not read
    bool held = false; // it is there, but another program held it for longer than the load
                       // waited: the defaults stand for nothing the user chose
    friend bool operator==(const SettingsLoad&, const SettingsLoad&) = default;
};

// How long the program that is about to run waits for a settings or history file that another
// program holds (a backup tool or a scanner at log-on).
inline constexpr std::chrono::milliseconds START_HELD_WAIT{3000};

// Loads "settings.json", waiting up to `held_wait` for a file that another program holds.
[[nodiscard]] SettingsLoad load_settings_waiting(const FileSystem& fs, const System& system,
                                                 std::chrono::milliseconds held_wait);

// Reads "settings.json" again for a program that found it held at start-up. Once it reads,
// that program holds its content: the note that it was not loaded is dropped, so the next
// write keeps no copy of it.
[[nodiscard]] SettingsLoad reread_settings(const FileSystem& fs, const System& system);
void write_settings(const FileSystem& fs, const System& system, const Settings& settings);

[[nodiscard]] History load_history(const FileSystem& fs, const System& system);

// What a load of "history.json" found.
struct HistoryLoad {
    History history;   // the file's entries; none when it is absent or does not read
    bool held = false; // it is there, but another program held it for longer than the load
                       // waited: the empty history stands for nothing of the user's
    friend bool operator==(const HistoryLoad&, const HistoryLoad&) = default;
};

// Loads "history.json", waiting up to `held_wait` for a file that another program holds.
[[nodiscard]] HistoryLoad load_history_waiting(const FileSystem& fs, const System& system,
                                               std::chrono::milliseconds held_wait);

// Reads "history.json" again for a program that found it held at start-up. Once it reads,
// that program holds its entries: the note that it was not loaded is dropped, so the next
// write keeps no copy of it.
[[nodiscard]] HistoryLoad reread_history(const FileSystem& fs, const System& system);
void write_history(const FileSystem& fs, const System& system, const History& history);

// Puts the entry first and drops the oldest entries beyond HISTORY_LIMIT.
void push_history(History& history, HistoryEntry entry);

} // namespace kestrin
