/*
 * Builds the refusal texts that record readers return, and finds the first repeated key in an
 * object's member list. Each message names the offending JSON value through describe and is built
 * by plain string concatenation. repeated_key scans the members in order against a set of views
 * into their own keys.
 */
#include "records/read_result.hpp"

#include <string_view>
#include <unordered_set>

#include "json/writer.hpp"

namespace kestrin::read_error {

std::string describe(const json::Value& v) {
    switch (v.kind()) {
    case json::Kind::Null:
        return "null";
    case json::Kind::Bool:
        // The label follows the stored boolean. value_or(false) is only a default for an empty
        // answer.
        return v.as_bool().value_or(false) ? "boolean `true`" : "boolean `false`";
    case json::Kind::Number:
        // number_text supplies the digits, and number_is_integer alone picks between the integer
        // and floating point labels.
        if (v.number_is_integer()) {
            return "integer `" + v.number_text() + "`";
        }
        return "floating point `" + v.number_text() + "`";
    case json::Kind::String: {
        std::string out = "string ";
        // When raw_string gives no text, an empty string is quoted in its place.
        const std::string* raw = v.raw_string();
        json::append_quoted(out, raw != nullptr ? *raw : std::string());
        return out;
    }
    case json::Kind::Array:
        return "sequence";
    case json::Kind::Object:
        return "map";
    }
    // Reached only for a kind outside the cases above.
    return "value";
}

std::string invalid_type(const json::Value& found, std::string_view expected) {
    return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const json::Value& found, std::string_view expected) {
    return "invalid value: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t n, std::string_view expected) {
    return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string duplicate_field(std::string_view key) {
    return "duplicate field `" + std::string(key) + "`";
}

std::string missing_field(std::string_view key) {
    return "missing field `" + std::string(key) + "`";
}

// The array template forwards here with its length. For example, name "fast" with accepted {"ask",
// "skip"} gives "unknown variant `fast`, expected one of `ask`, `skip`". A count of zero leaves
// the text ending in "expected one of ".
std::string unknown_variant(std::string_view name, const std::string_view* accepted,
                            std::size_t count) {
    std::string out = "unknown variant `" + std::string(name) + "`, expected one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) {
            out += ", ";
        }
        out += '`';
        out += accepted[i];
        out += '`';
    }
    return out;
}

} // namespace kestrin::read_error

namespace kestrin {

const std::string* repeated_key(const json::Object& members) {
    // The set holds views into members' own keys, so it is valid only while members lives. The
    // returned pointer also points into members.
    std::unordered_set<std::string_view> seen;
    seen.reserve(members.size());
    for (const json::Member& m : members) {
        // insert answers false for a key already present. For keys a, b, a, the key of the third
        // member is returned.
        if (!seen.insert(m.first).second) {
            return &m.first;
        }
    }
    return nullptr;
}

} // namespace kestrin
