#pragma once
// Where the core stores its two files. Production writes "settings.json" and "history.json"
// in the data folder; tests keep the records in memory. Failures are dropped by the writer.
#include "records/data_files.hpp"
#include "records/history.hpp"
#include "records/settings.hpp"

namespace kestrin {

class AppStores {
public:
    AppStores() = default;
    AppStores(const AppStores&) = delete;
    AppStores& operator=(const AppStores&) = delete;
    virtual ~AppStores() = default;

    // Callers hold the settings lock: every write of the file goes through one temporary file,
    // so two writes must never overlap.
    virtual void write_settings(const Settings& settings) = 0;
    // Reads the settings file again, for a program that found it held by another program at
    // start-up (see SettingsLoad). Callers hold the settings lock.
    [[nodiscard]] virtual SettingsLoad reread_settings() = 0;
    // Callers hold the history lock.
    virtual void write_history(const History& history) = 0;
    // Reads the history file again, for a program that found it held by another program at
    // start-up (see HistoryLoad). Callers hold the history lock.
    [[nodiscard]] virtual HistoryLoad reread_history() = 0;
};

} // namespace kestrin
