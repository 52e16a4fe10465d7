/*
 * Reads Settings from JSON through read_record_fields with a per-index field reader, and writes
 * Settings back as JSON text or as a generic value. Reading starts from a default-constructed
 * Settings with every_field off, so keys not given keep their defaults. The command argument is
 * read with last_wins. The stored text is parsed first and then read with refuse.
 * write_json_members emits the keys in declared order, while settings_to_value lists them in byte
 * order.
 */
#include "records/settings_json.hpp"

#include <cstdint>
#include <limits>

#include "records/enum_json.hpp"
#include "json/reader.hpp"

namespace kestrin {

namespace {

// Appears in messages such as "invalid type: string "x", expected struct Settings".
constexpr std::string_view kRecordName = "struct Settings";

// Reads one field's value into s; an empty text means success.
std::string read_field(Settings& s, std::size_t index, const json::Value& v) {
    // Writes to out only when v is a boolean. Any other kind gives "invalid type: ..., expected a
    // boolean".
    auto flag = [&v](bool& out) -> std::string {
        if (const std::optional<bool> b = v.as_bool()) {
            out = *b;
            return {};
        }
        return read_error::invalid_type(v, "a boolean");
    };
    // Each case number is a position in SETTINGS_KEYS (3 is "conflict", 8 is "threads"), so
    // reordering the keys means renumbering these cases.
    switch (index) {
    case 0:
        return flag(s.takeover);
    case 1:
        return flag(s.context_menu);
    case 2:
        return flag(s.autostart);
    case 3: {
        ReadResult<Conflict> c = read_conflict(v);
        if (!c) {
            return c.error;
        }
        s.conflict = *c.value;
        return {};
    }
    case 4:
        return flag(s.verify);
    case 5:
        return flag(s.queue_same_drive);
    case 6:
        return flag(s.auto_close);
    case 7:
        return flag(s.sound);
    case 8: {
        // A non-number or non-integer is a type error. If 4.0 counts as non-integer, it reads as
        // "invalid type: floating point `4.0`, expected u32".
        if (!v.is_number() || !v.number_is_integer()) {
            return read_error::invalid_type(v, "u32");
        }
        const std::optional<std::uint64_t> n = v.as_u64();
        // A negative integer, one with no u64 form, or one above 4294967295 is a value error. For
        // example, -1 gives "invalid value: integer `-1`, expected u32".
        if (v.number_is_negative() || !n || *n > std::numeric_limits<std::uint32_t>::max()) {
            return read_error::invalid_value(v, "u32");
        }
        s.threads = static_cast<std::uint32_t>(*n);
        return {};
    }
    case 9: {
        const json::Array* items = v.as_array();
        if (items == nullptr) {
            return read_error::invalid_type(v, "a sequence");
        }
        // Filled in a local so s.recent changes only when every item reads.
        std::vector<std::string> recent;
        recent.reserve(items->size());
        for (const json::Value& item : *items) {
            const std::string* text = item.as_string();
            if (text == nullptr) {
                // An item that is_string but has no as_string text is reported as an invalid
                // value. Any other kind is reported as an invalid type.
                return item.is_string() ? read_error::invalid_value(item, "a string")
                                        : read_error::invalid_type(item, "a string");
            }
            recent.push_back(*text);
        }
        s.recent = std::move(recent);
        return {};
    }
    case 10: {
        const std::string* text = v.as_string();
        if (text == nullptr) {
            return v.is_string() ? read_error::invalid_value(v, "a string")
                                 : read_error::invalid_type(v, "a string");
        }
        s.last_version = *text;
        return {};
    }
    // An index past the eleven cases is accepted without any change.
    default:
        return {};
    }
}

} // namespace

ReadResult<Settings> settings_from_value(const json::Value& v, DuplicateKeys duplicates) {
    Settings s;
    // Positional fields: the message name, the keys, every_field off, and the caller's duplicate
    // rule.
    const RecordForm form{kRecordName, SETTINGS_KEYS, false, duplicates};
    std::string why =
        read_record_fields(v, form, [&s](std::size_t index, const json::Value& field) {
            return read_field(s, index, field);
        });
    if (!why.empty()) {
        return ReadResult<Settings>::fail(std::move(why));
    }
    return ReadResult<Settings>::ok(std::move(s));
}

ReadResult<Settings> read_settings_arg(const json::Value& settings_arg) {
    return settings_from_value(settings_arg, DuplicateKeys::last_wins);
}

ReadResult<Settings> parse_settings(std::string_view text) {
    json::ParseOptions options;
    options.lax_skipped_strings = true; // only the strings the record keeps must be UTF-8
    json::ParseResult parsed = json::parse_detailed(text, options);
    if (!parsed) {
        // The parser's own message becomes the refusal, and nothing is read.
        return ReadResult<Settings>::fail(parsed.error.message);
    }
    return settings_from_value(*parsed.value, DuplicateKeys::refuse);
}

void write_json(json::Writer& w, const Settings& s) {
    w.begin_object();
    write_json_members(w, s);
    w.end_object();
}

// Keys in SETTINGS_KEYS order, each written as the type it is read back as. threads goes through
// the writer's u64.
void write_json_members(json::Writer& w, const Settings& s) {
    w.key("takeover").boolean(s.takeover);
    w.key("context_menu").boolean(s.context_menu);
    w.key("autostart").boolean(s.autostart);
    w.key("conflict").string(conflict_name(s.conflict));
    w.key("verify").boolean(s.verify);
    w.key("queue_same_drive").boolean(s.queue_same_drive);
    w.key("auto_close").boolean(s.auto_close);
    w.key("sound").boolean(s.sound);
    w.key("threads").u64(s.threads);
    w.key("recent").begin_array();
    for (const std::string& folder : s.recent) {
        w.string(folder);
    }
    w.end_array();
    w.key("last_version").string(s.last_version);
}

std::string settings_json(const Settings& s, json::Style style) {
    json::Writer w(style);
    write_json(w, s);
    // take hands back the text the writer built.
    return w.take();
}

// Builds the same eleven values as write_json_members, with conflict as its name text and recent
// as an array of strings.
json::Value settings_to_value(const Settings& s) {
    json::Array recent;
    recent.reserve(s.recent.size());
    for (const std::string& folder : s.recent) {
        recent.push_back(json::Value::string(folder));
    }
    // Members in byte order of their keys, as a generic object lists them.
    json::Object members;
    members.emplace_back("auto_close", json::Value::boolean(s.auto_close));
    members.emplace_back("autostart", json::Value::boolean(s.autostart));
    members.emplace_back("conflict", json::Value::string(std::string(conflict_name(s.conflict))));
    members.emplace_back("context_menu", json::Value::boolean(s.context_menu));
    members.emplace_back("last_version", json::Value::string(s.last_version));
    members.emplace_back("queue_same_drive", json::Value::boolean(s.queue_same_drive));
    members.emplace_back("recent", json::Value::array(std::move(recent)));
    members.emplace_back("sound", json::Value::boolean(s.sound));
    members.emplace_back("takeover", json::Value::boolean(s.takeover));
    members.emplace_back("threads", json::Value::u64(s.threads));
    members.emplace_back("verify", json::Value::boolean(s.verify));
    return json::Value::object(std::move(members));
}

} // namespace kestrin
