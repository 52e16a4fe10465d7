#include "records/data_files.hpp"

#include "records/history_json.hpp"
#include "records/settings_json.hpp"
#include "records/stored_file.hpp"

namespace kestrin {

namespace {

// Loads "settings.json" into `load` and tells how the load ended.
StoredLoad load_settings_into(const FileSystem& fs, const System& system,
                              std::chrono::milliseconds held_wait, SettingsLoad& load) {
    const StoredLoad result = load_stored_text(
        fs, system, SETTINGS_FILE,
        [&load](std::string_view text) {
            ReadResult<Settings> parsed = parse_settings(text);
            if (parsed) {
                load.settings = std::move(*parsed.value);
            }
            return bool(parsed);
        },
        held_wait);
    load.held = result == StoredLoad::held;
    return result;
}

// Loads "history.json" into `load` and tells how the load ended.
StoredLoad load_history_into(const FileSystem& fs, const System& system,
                             std::chrono::milliseconds held_wait, HistoryLoad& load) {
    const StoredLoad result = load_stored_text(
        fs, system, HISTORY_FILE,
        [&load](std::string_view text) {
            ReadResult<History> parsed = parse_history(text);
            if (parsed) {
                load.history = std::move(*parsed.value);
            }
            return bool(parsed);
        },
        held_wait);
    load.held = result == StoredLoad::held;
    return result;
}

} // namespace

Settings load_settings(const FileSystem& fs, const System& system) {
    return load_settings_waiting(fs, system, HELD_FILE_WAIT).settings;
}

SettingsLoad load_settings_waiting(const FileSystem& fs, const System& system,
                                   std::chrono::milliseconds held_wait) {
    SettingsLoad load;
    (void)load_settings_into(fs, system, held_wait, load);
    return load;
}

SettingsLoad reread_settings(const FileSystem& fs, const System& system) {
    SettingsLoad load;
    if (load_settings_into(fs, system, HELD_FILE_WAIT, load) == StoredLoad::loaded) {
        forget_unloaded(fs, system, SETTINGS_FILE);
    }
    return load;
}

void write_settings(const FileSystem& fs, const System& system, const Settings& settings) {
    write_stored_text(fs, system, SETTINGS_FILE, settings_json(settings, json::Style::Pretty),
                      [](std::string_view text) { return bool(parse_settings(text)); });
}

History load_history(const FileSystem& fs, const System& system) {
    return load_history_waiting(fs, system, HELD_FILE_WAIT).history;
}

HistoryLoad load_history_waiting(const FileSystem& fs, const System& system,
                                 std::chrono::milliseconds held_wait) {
    HistoryLoad load;
    (void)load_history_into(fs, system, held_wait, load);
    return load;
}

HistoryLoad reread_history(const FileSystem& fs, const System& system) {
    HistoryLoad load;
    if (load_history_into(fs, system, HELD_FILE_WAIT, load) == StoredLoad::loaded) {
        forget_unloaded(fs, system, HISTORY_FILE);
    }
    return load;
}

void write_history(const FileSystem& fs, const System& system, const History& history) {
    write_stored_text(fs, system, HISTORY_FILE, history_json(history, json::Style::Pretty),
                      [](std::string_view text) { return bool(parse_history(text)); });
}

void push_history(History& history, HistoryEntry entry) {
    history.insert(history.begin(), std::move(entry));
    if (history.size() > HISTORY_LIMIT) {
        history.resize(HISTORY_LIMIT);
    }
}

} // namespace kestrin
