/*
 * Implements the document model on one tagged layout: kind_ says which of bool_, text_, items_ or
 * members_ holds the value, and each accessor checks kind_ first, so asking for the wrong kind
 * gives nullopt, nullptr, empty text or zero. Numbers are kept as text and parsed again on each
 * conversion call. The two local helpers check the JSON number grammar on input and tell underflow
 * from overflow when conversion to double is out of range. Doubles and floats are formatted by the
 * writer's number functions.
 */
#include "json/value.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "json/writer.hpp"

namespace kestrin::json {
namespace {

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// The JSON number grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool is_number_text(std::string_view s) noexcept {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') {
        ++i;
    }
    // At least one integer digit is required, so "-", "" and ".5" fail here.
    if (i >= s.size() || !is_digit(s[i])) {
        return false;
    }
    // A leading zero stands alone: for "01" the scan stops after the '0', the '1' is neither '.'
    // nor an exponent, and the final length check rejects the text.
    if (s[i] == '0') {
        ++i;
    } else {
        while (i < s.size() && is_digit(s[i])) {
            ++i;
        }
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (i >= s.size() || !is_digit(s[i])) {
            return false;
        }
        while (i < s.size() && is_digit(s[i])) {
            ++i;
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        if (i >= s.size() || !is_digit(s[i])) {
            return false;
        }
        while (i < s.size() && is_digit(s[i])) {
            ++i;
        }
    }
    return i == s.size();
}

// For a number text that the conversion found out of range: true when its magnitude is
// below 1 (so it underflowed), false when it is above (overflow).
bool magnitude_below_one(std::string_view s) noexcept {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') {
        ++i;
    }
    // Decimal exponent of the first significant digit, before the written exponent.
    long long lead = 0;
    bool found = false;
    long long int_digits = 0;
    // Leading zeros of the integer part are skipped; once a non-zero digit is seen, every later
    // integer digit counts, so "120" gives int_digits 3 and lead 2.
    while (i < s.size() && is_digit(s[i])) {
        if (found || s[i] != '0') {
            if (!found) {
                found = true;
            }
            ++int_digits;
        }
        ++i;
    }
    if (found) {
        lead = int_digits - 1;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        long long zeros = 0;
        // When the integer part had no significant digit, fraction zeros are counted up to the
        // first non-zero one: "0.0045" has two, so lead is -3, the exponent of 4.5e-3.
        while (i < s.size() && is_digit(s[i])) {
            if (!found) {
                if (s[i] == '0') {
                    ++zeros;
                } else {
                    found = true;
                    lead = -zeros - 1;
                }
            }
            ++i;
        }
    }
    long long exp = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            neg = s[i] == '-';
            ++i;
        }
        constexpr long long cap = 1'000'000'000'000LL; // far past any double, no overflow
        while (i < s.size() && is_digit(s[i])) {
            // Digits past the cap are consumed but no longer accumulated, so a very long exponent
            // still ends the scan without overflow.
            if (exp < cap) {
                exp = exp * 10 + (s[i] - '0');
            }
            ++i;
        }
        if (neg) {
            exp = -exp;
        }
    }
    // Worked: "0.0045e-400" has lead -3 and exp -400, sum -403, so it underflowed; "12e400" has
    // lead 1 and exp 400, sum 401, so it overflowed.
    return lead + exp < 0;
}

} // namespace

Value Value::boolean(bool b) {
    Value v;
    v.kind_ = Kind::Bool;
    v.bool_ = b;
    return v;
}

Value Value::u64(std::uint64_t n) {
    Value v;
    v.kind_ = Kind::Number;
    v.text_ = std::to_string(n);
    return v;
}

Value Value::i64(std::int64_t n) {
    Value v;
    v.kind_ = Kind::Number;
    v.text_ = std::to_string(n);
    return v;
}

Value Value::f64(double d) {
    // A non-finite double has no JSON number form, so the result is null rather than a number.
    if (!std::isfinite(d)) {
        return Value();
    }
    Value v;
    v.kind_ = Kind::Number;
    // format_f64 always writes a '.' or an exponent (3.0 becomes "3.0"), so such a value never
    // counts as an integer and as_i64 gives nullopt for it.
    v.text_ = format_f64(d);
    return v;
}

Value Value::f32(float f) {
    if (!std::isfinite(f)) {
        return Value();
    }
    Value v;
    v.kind_ = Kind::Number;
    v.text_ = format_f32(f);
    return v;
}

std::optional<Value> Value::number(std::string_view text) {
    // Only grammar-checked text is stored, so the number accessors can rely on a well-formed JSON
    // number.
    if (!is_number_text(text)) {
        return std::nullopt;
    }
    Value v;
    v.kind_ = Kind::Number;
    v.text_ = std::string(text);
    return v;
}

Value Value::string(std::string utf8) {
    Value v;
    v.kind_ = Kind::String;
    // The bytes are stored unchecked and utf8_ok_ keeps its default, so as_string returns them;
    // none of the members defined here clears that flag.
    v.text_ = std::move(utf8);
    return v;
}

Value Value::array(Array items) {
    Value v;
    v.kind_ = Kind::Array;
    v.items_ = std::move(items);
    return v;
}

Value Value::object(Object members) {
    Value v;
    v.kind_ = Kind::Object;
    v.members_ = std::move(members);
    return v;
}

std::string_view Value::kind_name() const noexcept {
    switch (kind_) {
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return "bool";
    case Kind::Number:
        return "number";
    case Kind::String:
        return "string";
    case Kind::Array:
        return "array";
    case Kind::Object:
        return "object";
    }
    return "null";
}

std::optional<bool> Value::as_bool() const noexcept {
    if (kind_ != Kind::Bool) {
        return std::nullopt;
    }
    return bool_;
}

const std::string& Value::number_text() const noexcept {
    static const std::string empty;
    return kind_ == Kind::Number ? text_ : empty;
}

bool Value::number_is_integer() const noexcept {
    // Looks only at the text, so "1e2" is not an integer even though its value is 100.
    return kind_ == Kind::Number && text_.find_first_of(".eE") == std::string::npos;
}

bool Value::number_is_negative() const noexcept {
    return kind_ == Kind::Number && !text_.empty() && text_[0] == '-';
}

std::optional<std::uint64_t> Value::as_u64() const noexcept {
    if (!number_is_integer() || number_is_negative()) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    const char* end = text_.data() + text_.size();
    const auto res = std::from_chars(text_.data(), end, n);
    // Text that is too large, such as "18446744073709551616", sets result_out_of_range; ptr must
    // reach the end so that the whole text was read.
    if (res.ec != std::errc() || res.ptr != end) {
        return std::nullopt;
    }
    return n;
}

std::optional<std::int64_t> Value::as_i64() const noexcept {
    if (!number_is_integer()) {
        return std::nullopt;
    }
    std::int64_t n = 0;
    const char* end = text_.data() + text_.size();
    const auto res = std::from_chars(text_.data(), end, n);
    if (res.ec != std::errc() || res.ptr != end) {
        return std::nullopt;
    }
    return n;
}

std::optional<double> Value::as_double() const noexcept {
    if (kind_ != Kind::Number) {
        return std::nullopt;
    }
    double d = 0;
    const char* end = text_.data() + text_.size();
    const auto res = std::from_chars(text_.data(), end, d);
    if (res.ec == std::errc() && res.ptr == end) {
        // Only a finite result is returned; an infinity is treated like a value too large for a
        // double.
        if (std::isinf(d)) {
            return std::nullopt;
        }
        return d;
    }
    // from_chars reports both overflow and underflow as result_out_of_range; magnitude_below_one
    // tells them apart, so "1e-400" reads as 0.0 and "-1e-400" as -0.0, while "1e400" stays
    // nullopt.
    if (res.ec == std::errc::result_out_of_range && magnitude_below_one(text_)) {
        return number_is_negative() ? -0.0 : 0.0;
    }
    return std::nullopt;
}

const std::string* Value::as_string() const noexcept {
    return kind_ == Kind::String && utf8_ok_ ? &text_ : nullptr;
}

const std::string* Value::raw_string() const noexcept {
    return kind_ == Kind::String ? &text_ : nullptr;
}

const Array* Value::as_array() const noexcept {
    return kind_ == Kind::Array ? &items_ : nullptr;
}

Array* Value::as_array() noexcept {
    return kind_ == Kind::Array ? &items_ : nullptr;
}

const Object* Value::as_object() const noexcept {
    return kind_ == Kind::Object ? &members_ : nullptr;
}

Object* Value::as_object() noexcept {
    return kind_ == Kind::Object ? &members_ : nullptr;
}

std::size_t Value::size() const noexcept {
    if (kind_ == Kind::Array) {
        return items_.size();
    }
    if (kind_ == Kind::Object) {
        return members_.size();
    }
    return 0;
}

const Value* Value::find(std::string_view key) const noexcept {
    if (kind_ != Kind::Object) {
        return nullptr;
    }
    for (const Member& m : members_) {
        if (m.first == key) {
            return &m.second;
        }
    }
    return nullptr;
}

Value* Value::find(std::string_view key) noexcept {
    // Reuses the const search; the object is non-const here, so casting the result back to
    // non-const is allowed.
    return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

const Value* Value::find_last(std::string_view key) const noexcept {
    if (kind_ != Kind::Object) {
        return nullptr;
    }
    // Scans from the end, so with members a:1 and then a:2 this returns the 2.
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
        if (it->first == key) {
            return &it->second;
        }
    }
    return nullptr;
}

std::size_t Value::count(std::string_view key) const noexcept {
    std::size_t n = 0;
    if (kind_ == Kind::Object) {
        for (const Member& m : members_) {
            if (m.first == key) {
                ++n;
            }
        }
    }
    return n;
}

Value& Value::push_back(Value v) {
    // A null becomes an empty array. Any other non-array kind is left as it is: v is dropped and
    // the value itself is returned.
    if (kind_ == Kind::Null) {
        kind_ = Kind::Array;
    }
    if (kind_ != Kind::Array) {
        return *this;
    }
    items_.push_back(std::move(v));
    return items_.back();
}

Value& Value::add(std::string key, Value v) {
    if (kind_ == Kind::Null) {
        kind_ = Kind::Object;
    }
    if (kind_ != Kind::Object) {
        return *this;
    }
    members_.emplace_back(std::move(key), std::move(v));
    return members_.back().second;
}

Value& Value::set(std::string key, Value v) {
    // Only the first match is replaced: with members a:1 and a:2, set("a", 3) gives a:3 and a:2,
    // and find_last still returns 2.
    if (Value* existing = find(key)) {
        *existing = std::move(v);
        return *existing;
    }
    return add(std::move(key), std::move(v));
}

bool operator==(const Value& a, const Value& b) noexcept {
    if (a.kind_ != b.kind_) {
        return false;
    }
    switch (a.kind_) {
    case Kind::Null:
        return true;
    case Kind::Bool:
        return a.bool_ == b.bool_;
    case Kind::Number:
    case Kind::String:
        // Numbers compare by text, so "1.0" and "1" are unequal, as are "1e2" and "100"; utf8_ok_
        // is not compared.
        return a.text_ == b.text_;
    case Kind::Array:
        return a.items_ == b.items_;
    case Kind::Object:
        // Members compare pairwise in order, so the same members written in another order are
        // unequal.
        return a.members_ == b.members_;
    }
    return false;
}

} // namespace kestrin::json
