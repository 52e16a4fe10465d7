/*
 * Hands one record's fields out of a JSON value to the caller's FieldReader. An array is matched
 * to the keys by position, an object by key name. The first non-empty text from the reader stops
 * the read and is returned as is. An object is first checked for UTF-8 keys and, under refuse, for
 * any repeated key. The loop then records which fields were given, and under every_field names the
 * first declared key that was not given.
 */
#include "records/record_fields.hpp"

#include <vector>

#include "records/read_result.hpp"

namespace kestrin {

namespace {

int field_index(const RecordForm& form, std::string_view key) {
    for (std::size_t i = 0; i < form.keys.size(); ++i) {
        if (form.keys[i] == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

std::string read_record_fields(const json::Value& v, const RecordForm& form,
                               const FieldReader& read) {
    const std::size_t count = form.keys.size();
    if (const json::Array* items = v.as_array()) {
        // Suppose there are 11 keys. Without every_field, a 12-element array fails with "invalid
        // length 12, expected struct Settings with 11 elements", while a 10-element one reads.
        // With every_field, 10 elements fail too.
        if (form.every_field ? items->size() != count : items->size() > count) {
            return read_error::invalid_length(items->size(), std::string(form.name) + " with " +
                                                                 std::to_string(count) +
                                                                 " elements");
        }
        for (std::size_t i = 0; i < items->size(); ++i) {
            // Array position i is read as field index i.
            std::string why = read(i, (*items)[i]);
            if (!why.empty()) {
                return why;
            }
        }
        return {};
    }
    const json::Object* members = v.as_object();
    if (members == nullptr) {
        // Neither an array nor an object, so the message names the record.
        return read_error::invalid_type(v, form.name);
    }
    if (!v.keys_are_utf8()) {
        return "a key is not valid UTF-8";
    }
    // The whole object is checked, unknown keys included, before any field is read.
    if (form.duplicates == DuplicateKeys::refuse) {
        if (const std::string* key = repeated_key(*members)) {
            return read_error::duplicate_field(*key);
        }
    }
    std::vector<bool> seen(count, false);
    for (const json::Member& m : *members) {
        const int index = field_index(form, m.first);
        if (index < 0) {
            continue; // unknown keys are skipped whatever their value
        }
        const auto i = static_cast<std::size_t>(index);
        // find_last is compared by address, so every member but the last with this key is skipped.
        if (form.duplicates == DuplicateKeys::last_wins && v.find_last(m.first) != &m.second) {
            continue; // a later member with this key is the one that counts
        }
        if (seen[i]) {
            return read_error::duplicate_field(m.first);
        }
        seen[i] = true;
        std::string why = read(i, m.second);
        if (!why.empty()) {
            return why;
        }
    }
    // Without every_field, fields left unseen keep whatever the caller's record already held.
    if (form.every_field) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!seen[i]) {
                return read_error::missing_field(form.keys[i]);
            }
        }
    }
    return {};
}

} // namespace kestrin
