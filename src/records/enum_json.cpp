/*
 * Reads Conflict and Op from JSON through one shared routine. It accepts either a bare name string
 * or a one-member object whose key is the name and whose value is null. Each enum supplies its
 * name table, its label for error messages and its parse function. read_optional_conflict adds the
 * missing-or-null case on top of read_conflict.
 */
#include "records/enum_json.hpp"

#include <span>

namespace kestrin {

namespace {

// The name carried by either accepted form, or the refusal.
template <class E>
ReadResult<E> read_named(const json::Value& v, std::span<const std::string_view> names,
                         std::string_view what, std::optional<E> (*parse)(std::string_view)) {
    const std::string* name = nullptr;
    if (v.is_string()) {
        name = v.as_string();
        // A value that claims to be a string but yields no text is refused as a bad value, not a
        // bad type.
        if (name == nullptr) {
            return ReadResult<E>::fail(read_error::invalid_value(v, what));
        }
    } else if (v.is_object()) {
        const json::Object& members = *v.as_object();
        // Two or more members, such as {"skip":null,"ask":null}, are refused, and so are keys that
        // are not UTF-8.
        if (members.size() != 1 || !v.keys_are_utf8()) {
            return ReadResult<E>::fail(read_error::invalid_value(v, what));
        }
        name = &members.front().first;
        // The key is checked before its value, so {"bogus":1} reports an unknown variant rather
        // than a wrong type.
        if (!parse(*name)) {
            return ReadResult<E>::fail(
                read_error::unknown_variant(*name, names.data(), names.size()));
        }
        if (!members.front().second.is_null()) {
            return ReadResult<E>::fail(
                read_error::invalid_type(members.front().second, "unit variant"));
        }
    } else {
        return ReadResult<E>::fail(read_error::invalid_type(v, what));
    }
    // In the object form this parse repeats the earlier check and always succeeds. Only a bare
    // string can reach the unknown-variant refusal below.
    if (const std::optional<E> e = parse(*name)) {
        return ReadResult<E>::ok(*e);
    }
    return ReadResult<E>::fail(read_error::unknown_variant(*name, names.data(), names.size()));
}

std::optional<Conflict> parse_conflict_fn(std::string_view s) {
    return parse_conflict(s);
}
std::optional<Op> parse_op_fn(std::string_view s) {
    return parse_op(s);
}

} // namespace

ReadResult<Conflict> read_conflict(const json::Value& v) {
    return read_named<Conflict>(v, CONFLICT_NAMES, "enum Conflict", &parse_conflict_fn);
}

ReadResult<Op> read_op(const json::Value& v) {
    return read_named<Op>(v, OP_NAMES, "enum Op", &parse_op_fn);
}

ReadResult<std::optional<Conflict>> read_optional_conflict(const json::Value* arg) {
    // A missing argument and an explicit null both give an empty optional, so callers cannot tell
    // them apart.
    if (arg == nullptr || arg->is_null()) {
        return ReadResult<std::optional<Conflict>>::ok(std::nullopt);
    }
    ReadResult<Conflict> c = read_conflict(*arg);
    if (!c) {
        return ReadResult<std::optional<Conflict>>::fail(std::move(c.error));
    }
    return ReadResult<std::optional<Conflict>>::ok(*c.value);
}

} // namespace kestrin
