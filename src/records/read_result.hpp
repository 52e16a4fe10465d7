#pragma once
// What a record reader gives back: the value, or the reason it was refused. The reasons are
// for logs and command errors; nothing shows them to the user.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.hpp"

namespace kestrin {

template <class T> struct ReadResult {
    std::optional<T> value;
    std::string error; // set when value is empty

    [[nodiscard]] explicit operator bool() const noexcept { return value.has_value(); }

    [[nodiscard]] static ReadResult ok(T v) { return ReadResult{std::move(v), {}}; }
    [[nodiscard]] static ReadResult fail(std::string why) {
        return ReadResult{std::nullopt, std::move(why)};
    }
};

namespace read_error {

// How a value is named in the messages: null, boolean `true`, integer `4`, floating point
// `4.0`, string "x", sequence, map.
[[nodiscard]] std::string describe(const json::Value& v);

// "invalid type: {what was found}, expected {expected}"
[[nodiscard]] std::string invalid_type(const json::Value& found, std::string_view expected);
// "invalid value: {what was found}, expected {expected}"
[[nodiscard]] std::string invalid_value(const json::Value& found, std::string_view expected);
// "invalid length {n}, expected {expected}"
[[nodiscard]] std::string invalid_length(std::size_t n, std::string_view expected);
// "duplicate field `{key}`"
[[nodiscard]] std::string duplicate_field(std::string_view key);
// "missing field `{key}`"
[[nodiscard]] std::string missing_field(std::string_view key);
// "unknown variant `{name}`, expected one of `a`, `b`"
template <std::size_t N>
[[nodiscard]] std::string unknown_variant(std::string_view name,
                                          const std::string_view (&accepted)[N]);
[[nodiscard]] std::string unknown_variant(std::string_view name, const std::string_view* accepted,
                                          std::size_t count);

template <std::size_t N>
std::string unknown_variant(std::string_view name, const std::string_view (&accepted)[N]) {
    return unknown_variant(name, accepted, N);
}

} // namespace read_error

// The first key of a record object that an earlier member already used, known to the record or
// not; null when every key is written once. A stored record with such a key counts as damaged.
[[nodiscard]] const std::string* repeated_key(const json::Object& members);

} // namespace kestrin
