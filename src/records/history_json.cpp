/*
 * Reads and writes the history as JSON. parse_history parses the text and requires a top-level
 * array. It turns each element into a HistoryEntry through read_record_fields, which matches each
 * field to its position in HISTORY_KEYS and calls read_field with that index. The first bad entry
 * fails the whole list. Writing follows the same key order and replaces non-finite figures with
 * 0.0, so the written text parses back.
 */
#include "records/history_json.hpp"

#include <cmath>
#include <cstdint>

#include "records/record_fields.hpp"
#include "json/reader.hpp"

namespace kestrin {

namespace {

// Type is checked before range. A string or 1.5 is a wrong type, while -1 or a whole number that
// as_u64 cannot give is a wrong value. An empty return means success.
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

// Any JSON number is accepted, integers included, so 12 reads as 12.0.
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
        // A string that yields no text is reported as a bad value; any non-string is reported as a
        // bad type.
        return v.is_string() ? read_error::invalid_value(v, "a string")
                             : read_error::invalid_type(v, "a string");
    }
    out = *text;
    return {};
}

// The index is the position in HISTORY_KEYS, so the cases must follow that table. For example,
// "secs" is index 7 and lands in e.secs. An index above 10 is accepted and changes nothing.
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

// NaN and both infinities become 0.0, because JSON has no number form for them.
double finite_or_zero(double d) {
    return std::isfinite(d) ? d : 0.0;
}

} // namespace

ReadResult<HistoryEntry> history_entry_from_value(const json::Value& v) {
    HistoryEntry e;
    // Duplicate keys are refused for this record.
    const RecordForm form{"struct HistoryEntry", HISTORY_KEYS, true, DuplicateKeys::refuse};
    std::string why =
        read_record_fields(v, form, [&e](std::size_t index, const json::Value& field) {
            return read_field(e, index, field);
        });
    // An empty message means every field was read; otherwise the first error is passed on.
    if (!why.empty()) {
        return ReadResult<HistoryEntry>::fail(std::move(why));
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
    // One entry per array element, so the list is reserved to the element count.
    list.reserve(items->size());
    for (const json::Value& item : *items) {
        ReadResult<HistoryEntry> e = history_entry_from_value(item);
        if (!e) {
            // The partly built list is discarded; the caller keeps whatever record it had.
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
    // Only the three double fields can hold non-finite values; the integer and text fields are
    // written as they are.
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

// The style only changes the layout: compact for the reply, pretty for the file. take hands over
// the finished text.
std::string history_json(const History& list, json::Style style) {
    json::Writer w(style);
    write_json(w, list);
    return w.take();
}

} // namespace kestrin
