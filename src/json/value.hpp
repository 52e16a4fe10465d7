#pragma once
// The JSON document model: what the strict reader produces and what generic payloads are
// built from. Objects keep their members in the order written, duplicates included, so the
// record readers can apply their own key rules. Numbers keep the text they were written as.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrin::json {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

class Value {
public:
    Value() noexcept = default; // null

    [[nodiscard]] static Value null() { return Value(); }
    [[nodiscard]] static Value boolean(bool b);
    [[nodiscard]] static Value u64(std::uint64_t n);
    [[nodiscard]] static Value i64(std::int64_t n);
    // A double in the written number form (shortest round-trip text, whole values with ".0",
    // exponent form from 1e16 up and below 1e-5); a value that is not finite gives null.
    [[nodiscard]] static Value f64(double d);
    // The same for a single-precision value (exponent form from 1e13 up and below 1e-6).
    [[nodiscard]] static Value f32(float f);
    // A number from its JSON text; nullopt when the text is not a JSON number.
    [[nodiscard]] static std::optional<Value> number(std::string_view text);
    [[nodiscard]] static Value string(std::string utf8);
    [[nodiscard]] static Value array(Array items = {});
    [[nodiscard]] static Value object(Object members = {});

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] bool is_null() const noexcept { return kind_ == Kind::Null; }
    [[nodiscard]] bool is_bool() const noexcept { return kind_ == Kind::Bool; }
    [[nodiscard]] bool is_number() const noexcept { return kind_ == Kind::Number; }
    [[nodiscard]] bool is_string() const noexcept { return kind_ == Kind::String; }
    [[nodiscard]] bool is_array() const noexcept { return kind_ == Kind::Array; }
    [[nodiscard]] bool is_object() const noexcept { return kind_ == Kind::Object; }
    // "null", "bool", "number", "string", "array" or "object".
    [[nodiscard]] std::string_view kind_name() const noexcept;

    // --- bool
    [[nodiscard]] std::optional<bool> as_bool() const noexcept;

    // --- number
    // The number's JSON text as written (empty unless a number).
    [[nodiscard]] const std::string& number_text() const noexcept;
    // Written without fraction and exponent ("4", "-1"; not "4.0", "4e0").
    [[nodiscard]] bool number_is_integer() const noexcept;
    // Written with a leading '-' ("-0" included).
    [[nodiscard]] bool number_is_negative() const noexcept;
    // Only an integer text without '-' that fits 64 bits ("-0", "4.0", "1e2" give nullopt).
    [[nodiscard]] std::optional<std::uint64_t> as_u64() const noexcept;
    // Only an integer text that fits a signed 64-bit value ("-0" gives 0).
    [[nodiscard]] std::optional<std::int64_t> as_i64() const noexcept;
    // Any number read as the nearest double; nullopt when it is too large for a double.
    // A value too small for a double reads as zero with the number's sign.
    [[nodiscard]] std::optional<double> as_double() const noexcept;

    // --- string
    // The string's UTF-8 text, or nullptr unless this is a string whose text is valid UTF-8
    // (only a reader run with ParseOptions::lax_skipped_strings can keep one that is not).
    [[nodiscard]] const std::string* as_string() const noexcept;
    // The string's bytes whether or not they are valid UTF-8 (nullptr unless a string).
    [[nodiscard]] const std::string* raw_string() const noexcept;
    [[nodiscard]] bool string_is_utf8() const noexcept { return kind_ == Kind::String && utf8_ok_; }

    // --- array and object
    [[nodiscard]] const Array* as_array() const noexcept;
    [[nodiscard]] Array* as_array() noexcept;
    [[nodiscard]] const Object* as_object() const noexcept;
    [[nodiscard]] Object* as_object() noexcept;
    // Elements of an array or members of an object; 0 for anything else.
    [[nodiscard]] std::size_t size() const noexcept;
    // The first member with this key (byte for byte), or nullptr (also when not an object).
    [[nodiscard]] const Value* find(std::string_view key) const noexcept;
    [[nodiscard]] Value* find(std::string_view key) noexcept;
    // The last member with this key: the one a "last wins" reading keeps.
    [[nodiscard]] const Value* find_last(std::string_view key) const noexcept;
    // How often the key occurs among the members (0 when not an object).
    [[nodiscard]] std::size_t count(std::string_view key) const noexcept;
    // False only for an object read with ParseOptions::lax_skipped_strings whose own keys
    // (not those of nested objects) include one that is not valid UTF-8.
    [[nodiscard]] bool keys_are_utf8() const noexcept { return kind_ != Kind::Object || utf8_ok_; }

    // --- building
    // Appends to an array (a null value becomes an empty array first).
    Value& push_back(Value v);
    // Appends a member to an object (a null value becomes an empty object first); an existing
    // member with the same key stays, so duplicates are kept.
    Value& add(std::string key, Value v);
    // Replaces the first member with this key, or appends one (null becomes an object first).
    Value& set(std::string key, Value v);

    // Structural equality: same kind, same number texts, same members in the same order.
    friend bool operator==(const Value& a, const Value& b) noexcept;

private:
    friend class Parser;

    Kind kind_ = Kind::Null;
    bool bool_ = false;
    bool utf8_ok_ = true;
    std::string text_; // number text or string bytes
    Array items_;
    Object members_;
};

} // namespace kestrin::json
