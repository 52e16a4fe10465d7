#include "records/data_files.hpp"

#include "records/history_json.hpp"
#include "records/settings_json.hpp"
#include "records/stored_file.hpp"

namespace kestrin {

Settings load_settings(const FileSystem& fs, const System& system) {
    Settings settings;
    (void)load_stored_text(fs, system, SETTINGS_FILE, [&settings](std::string_view text) {
        ReadResult<Settings> parsed = parse_settings(text);
        if (parsed) {
            settings = std::move(*parsed.value);
        }
        return bool(parsed);
    });
    return settings;
}

void write_settings(const FileSystem& fs, const System& system, const Settings& settings) {
    write_stored_text(fs, system, SETTINGS_FILE, settings_json(settings, json::Style::Pretty),
                      [](std::string_view text) { return bool(parse_settings(text)); });
}

History load_history(const FileSystem& fs, const System& system) {
    History history;
    (void)load_stored_text(fs, system, HISTORY_FILE, [&history](std::string_view text) {
        ReadResult<History> parsed = parse_history(text);
        if (parsed) {
            history = std::move(*parsed.value);
        }
        return bool(parsed);
    });
    return history;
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
