#include "records/data_files.hpp"

#include <utility>

#include "records/history_json.hpp"
#include "records/settings_json.hpp"
#include "records/stored_file.hpp"

namespace kestrin {

namespace {

// Loads the stored file `name` into `record` (left as it is when the file is absent or does not
// read) and `held`, and tells how the load ended.
template <typename Record>
StoredLoad load_record(const FileSystem& fs, const System& system, std::string_view name,
                       ReadResult<Record> (*parse)(std::string_view),
                       std::chrono::milliseconds held_wait, Record& record, bool& held) {
    const StoredLoad result = load_stored_text(
        fs, system, name,
        [&](std::string_view text) {
            ReadResult<Record> parsed = parse(text);
            if (parsed) {
                record = std::move(*parsed.value);
            }
            return bool(parsed);
        },
        held_wait);
    held = result == StoredLoad::held;
    return result;
}

// Reads the stored file `name` again for a program that found it held at start-up. Once it
// reads, that program holds its record: the note that it was not loaded is dropped, so the
// next write keeps no copy of it.
template <typename Record>
StoredLoad reread_record(const FileSystem& fs, const System& system, std::string_view name,
                         ReadResult<Record> (*parse)(std::string_view), Record& record,
                         bool& held) {
    const StoredLoad result = load_record(fs, system, name, parse, HELD_FILE_WAIT, record, held);
    if (result == StoredLoad::loaded) {
        forget_unloaded(fs, system, name);
    }
    return result;
}

} // namespace

Settings load_settings(const FileSystem& fs, const System& system) {
    return load_settings_waiting(fs, system, HELD_FILE_WAIT).settings;
}

SettingsLoad load_settings_waiting(const FileSystem& fs, const System& system,
                                   std::chrono::milliseconds held_wait) {
    SettingsLoad load;
    (void)load_record(fs, system, SETTINGS_FILE, parse_settings, held_wait, load.settings,
                      load.held);
    return load;
}

SettingsLoad reread_settings(const FileSystem& fs, const System& system) {
    SettingsLoad load;
    (void)reread_record(fs, system, SETTINGS_FILE, parse_settings, load.settings, load.held);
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
    (void)load_record(fs, system, HISTORY_FILE, parse_history, held_wait, load.history, load.held);
    return load;
}

HistoryLoad reread_history(const FileSystem& fs, const System& system) {
    HistoryLoad load;
    (void)reread_record(fs, system, HISTORY_FILE, parse_history, load.history, load.held);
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
