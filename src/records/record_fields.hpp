#pragma once
// Reading the fields of a record from JSON: an object of its keys (unknown keys skipped) or an
// array of its fields in declared order.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace kestrin {

// How a reader treats a key written twice in one object.
enum class DuplicateKeys : std::uint8_t {
    refuse,    // stored files: any key written twice, known or not, fails the whole record
    last_wins, // command arguments: the platform has already kept one of them
};

// The shape of one record.
struct RecordForm {
    std::string_view name;                  // "struct Settings": how the messages name it
    std::span<const std::string_view> keys; // in declared order
    // Every field must be given: an array holds exactly one value per key and an object names
    // every key. Otherwise fields not given keep their defaults and an array may be shorter.
    bool every_field = true;
    DuplicateKeys duplicates = DuplicateKeys::refuse;
};

// Reads one field (its index in the keys) from its value; an empty text means success.
using FieldReader = std::function<std::string(std::size_t index, const json::Value& v)>;

// Hands each field the value carries to `read`; the reason the value is refused (the first
// failing field's own reason included), or an empty text when it is accepted.
[[nodiscard]] std::string read_record_fields(const json::Value& v, const RecordForm& form,
                                             const FieldReader& read);

} // namespace kestrin
