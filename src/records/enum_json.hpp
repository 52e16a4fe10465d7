#pragma once
// Reading Conflict and Op from JSON values: the name as a string, or an object whose only
// member is the name with the value null. Every other form is refused.
#include "records/enums.hpp"
#include "records/read_result.hpp"
#include "json/value.hpp"

namespace kestrin {

[[nodiscard]] ReadResult<Conflict> read_conflict(const json::Value& v);
[[nodiscard]] ReadResult<Op> read_op(const json::Value& v);

// An optional Conflict argument: missing (nullptr) or null gives an empty optional.
[[nodiscard]] ReadResult<std::optional<Conflict>> read_optional_conflict(const json::Value* arg);

} // namespace kestrin
