#include "records/history_json.hpp"

#include <array>
#include <cmath>
#include <cstdint>

#include "json/reader.hpp"

namespace kestrin {

namespace {

constexpr std::size_t kFieldCount = std::size(HISTORY_KEYS);

int field_index(std::string_view key) {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (HISTORY_KEYS[i] == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string read_u64(std::uint64_t& out, const json::Value& v) {
    if (!v.is_number() || !v.number_is_integer()) {
        return read_error::invalid_type(v, "u64");
    }
    const std::optional<std::uint64_t> n = v.as_u64();
    if (v.number_is_negative() || !n) {
        return read_error::invalid_value(v, "u64");
    }
    out = *n;
    return {};
}

std::string read_f64(double& out, const json::Value& v) {
    if (!v.is_number()) {
        return read_error::invalid_type(v, "f64");
    }
    const std::optional<double> d = v.as_double();
    if (!d) {
        return read_error::invalid_value(v, "f64");
    }
    out = *d;
    return {};
}

std::string read_text(std::string& out, const json::Value& v) {
    const std::string* text = v.as_string();
    if (text == nullptr) {
        return v.is_string() ? read_error::invalid_value(v, "a string")
                             : read_error::invalid_type(v, "a string");
    }
    out = *text;
    return {};
}

std::string read_field(HistoryEntry& e, std::size_t index, const json::Value& v) {
    switch (index) {
    case 0:
        return read_u64(e.time, v);
    case 1:
        return read_text(e.op, v);
    case 2:
        return read_text(e.title, v);
    case 3:
        return read_text(e.dest, v);
    case 4:
        return read_u64(e.bytes, v);
    case 5:
        return read_u64(e.files, v);
    case 6:
        return read_u64(e.failed, v);
    case 7:
        return read_f64(e.secs, v);
    case 8:
        return read_f64(e.speed, v);
    case 9:
        return read_f64(e.peak, v);
    case 10:
        return read_text(e.result, v);
    default:
        return {};
    }
}

double finite_or_zero(double d) {
    return std::isfinite(d) ? d : 0.0;
}

} // namespace

ReadResult<HistoryEntry> history_entry_from_value(const json::Value& v) {
    HistoryEntry e;
    if (const json::Array* items = v.as_array()) {
        if (items->size() != kFieldCount) {
            return ReadResult<HistoryEntry>::fail(
                read_error::invalid_length(items->size(), "struct HistoryEntry with 11 elements"));
        }
        for (std::size_t i = 0; i < kFieldCount; ++i) {
            std::string why = read_field(e, i, (*items)[i]);
            if (!why.empty()) {
                return ReadResult<HistoryEntry>::fail(std::move(why));
            }
        }
        return ReadResult<HistoryEntry>::ok(std::move(e));
    }
    const json::Object* members = v.as_object();
    if (members == nullptr) {
        return ReadResult<HistoryEntry>::fail(read_error::invalid_type(v, "struct HistoryEntry"));
    }
    if (!v.keys_are_utf8()) {
        return ReadResult<HistoryEntry>::fail("a key is not valid UTF-8");
    }
    if (const std::string* key = repeated_key(*members)) {
        return ReadResult<HistoryEntry>::fail(read_error::duplicate_field(*key));
    }
    std::array<bool, kFieldCount> seen{};
    for (const json::Member& m : *members) {
        const int index = field_index(m.first);
        if (index < 0) {
            continue;
        }
        const auto i = static_cast<std::size_t>(index);
        if (seen[i]) {
            return ReadResult<HistoryEntry>::fail(read_error::duplicate_field(m.first));
        }
        seen[i] = true;
        std::string why = read_field(e, i, m.second);
        if (!why.empty()) {
            return ReadResult<HistoryEntry>::fail(std::move(why));
        }
    }
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (!seen[i]) {
            return ReadResult<HistoryEntry>::fail(read_error::missing_field(HISTORY_KEYS[i]));
        }
    }
    return ReadResult<HistoryEntry>::ok(std::move(e));
}

ReadResult<History> parse_history(std::string_view text) {
    json::ParseOptions options;
    options.lax_skipped_strings = true; // only the strings the record keeps must be UTF-8
    json::ParseResult parsed = json::parse_detailed(text, options);
    if (!parsed) {
        return ReadResult<History>::fail(parsed.error.message);
    }
    const json::Array* items = parsed.value->as_array();
    if (items == nullptr) {
        return ReadResult<History>::fail(read_error::invalid_type(*parsed.value, "a sequence"));
    }
    History list;
    list.reserve(items->size());
    for (const json::Value& item : *items) {
        ReadResult<HistoryEntry> e = history_entry_from_value(item);
        if (!e) {
            return ReadResult<History>::fail(std::move(e.error));
        }
        list.push_back(std::move(*e.value));
    }
    return ReadResult<History>::ok(std::move(list));
}

void write_json(json::Writer& w, const HistoryEntry& e) {
    w.begin_object();
    w.key("time").u64(e.time);
    w.key("op").string(e.op);
    w.key("title").string(e.title);
    w.key("dest").string(e.dest);
    w.key("bytes").u64(e.bytes);
    w.key("files").u64(e.files);
    w.key("failed").u64(e.failed);
    w.key("secs").f64(finite_or_zero(e.secs));
    w.key("speed").f64(finite_or_zero(e.speed));
    w.key("peak").f64(finite_or_zero(e.peak));
    w.key("result").string(e.result);
    w.end_object();
}

void write_json(json::Writer& w, const History& list) {
    w.begin_array();
    for (const HistoryEntry& e : list) {
        write_json(w, e);
    }
    w.end_array();
}

std::string history_json(const History& list, json::Style style) {
    json::Writer w(style);
    write_json(w, list);
    return w.take();
}

} // namespace kestrin
