#pragma once
// The JSON forms of Settings and the reader that turns JSON back into Settings.
#include <string>
#include <string_view>

#include "records/read_result.hpp"
#include "records/record_fields.hpp"
#include "records/settings.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace kestrin {

// The keys in declared order.
inline constexpr std::string_view SETTINGS_KEYS[] = {
    "takeover",   "context_menu", "autostart", "conflict", "verify",      "queue_same_drive",
    "auto_close", "sound",        "threads",   "recent",   "last_version"};

// The record rules over a JSON value: an object (unknown keys skipped, missing keys take
// their defaults) or an array of at most eleven values in declared order.
[[nodiscard]] ReadResult<Settings> settings_from_value(const json::Value& v,
                                                       DuplicateKeys duplicates);

// The value of the "settings" argument of a save_settings call, as the platform delivers it
// (each key once already). The command boundary wraps a refusal in its invalid-arguments text
// and answers a missing argument with its missing-argument text.
[[nodiscard]] ReadResult<Settings> read_settings_arg(const json::Value& settings_arg);

// The JSON text of "settings.json" (after any byte-order mark) under the strict rules.
[[nodiscard]] ReadResult<Settings> parse_settings(std::string_view text);

// The eleven members in declared order, in the writer's style.
void write_json(json::Writer& w, const Settings& s);
// The same members without the braces, for an object that carries a few keys more.
void write_json_members(json::Writer& w, const Settings& s);
// The whole text: compact (command replies) or pretty (the file).
[[nodiscard]] std::string settings_json(const Settings& s, json::Style style);

// A generic JSON object of the eleven keys, members in byte order of their keys.
[[nodiscard]] json::Value settings_to_value(const Settings& s);

} // namespace kestrin
