#pragma once
// The exact JSON writer. Records stream their keys in declared order through Writer without
// building a document; generic values go through write().
//
// Compact form: no white space at all. Pretty form: each member or element on its own line,
// indented two spaces per level, ": " after keys, empty arrays and objects as "[]" and "{}",
// lines ended by a line feed alone and none after the last bracket.
// Strings escape '"', '\\', \b \f \n \r \t and other controls below 0x20 as \u00xx (lower-case
// hex); '/' and non-ASCII text are written as they are.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace kestrin::json {

enum class Style : std::uint8_t { Compact, Pretty };
enum class KeyOrder : std::uint8_t {
    Declared, // members as they stand in the object
    Sorted,   // members by their key's bytes (stable, duplicates kept), at every level
};

// Number texts. Doubles: the shortest text that reads back to the same double; whole values
// with ".0" (1.0, -1.0, 0.0, -0.0); exponent form for magnitudes from 1e16 up or below 1e-5
// (zero apart): the digits with '.' after the first when there are several, 'e', '+' or '-'
// and the exponent without leading zeros (1e+16, 1.5e+17, 2.5e-6). Not finite: "null".
[[nodiscard]] std::string format_f64(double d);
// Single precision: shortest text that reads back to the same float, exponent form from 1e13
// up or below 1e-6 (2e+13, 5e-7), otherwise as format_f64.
[[nodiscard]] std::string format_f32(float f);
// Appends the quoted, escaped JSON string.
void append_quoted(std::string& out, std::string_view text);

class Writer {
public:
    explicit Writer(Style style = Style::Compact);

    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    // Inside an object, before each member's value.
    Writer& key(std::string_view k);

    Writer& null();
    Writer& boolean(bool b);
    Writer& u64(std::uint64_t n);
    Writer& i64(std::int64_t n);
    Writer& f64(double d);
    Writer& f32(float f);
    Writer& string(std::string_view s);
    // A whole generic value at this position, in this writer's style.
    Writer& raw(const Value& v, KeyOrder order = KeyOrder::Declared);

    // The text so far (complete once every begin_ has its end_).
    [[nodiscard]] const std::string& text() const noexcept { return out_; }
    [[nodiscard]] std::string take();

private:
    struct Level {
        bool object = false;
        bool empty = true;
    };
    void before_value();
    void open(char bracket, bool object);
    void close(char bracket);
    void newline_indent(std::size_t depth);

    Style style_;
    bool after_key_ = false;
    std::string out_;
    std::vector<Level> levels_;
};

[[nodiscard]] std::string write(const Value& v, Style style = Style::Compact,
                                KeyOrder order = KeyOrder::Declared);

} // namespace kestrin::json
