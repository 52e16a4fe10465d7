/*
 * Turns JSON text into a Value by recursive descent. Parser holds the text, the read position and
 * the first error; run parses one value with optional whitespace around it and then requires the
 * end of the text. Each step returns false on failure, and callers unwind at once without reading
 * further. Strings are checked for UTF-8 and surrogate pairs: by default bad input fails, while
 * lax_skipped_strings keeps the raw bytes or lone surrogate and marks the string, or the object
 * for a key, as not UTF-8. parse_detailed returns the value or the error, and parse keeps only the
 * value.
 */
#include "json/reader.hpp"

#include "util/utf.hpp"

namespace kestrin::json {

// Recursive descent over the text; the depth limit bounds the recursion, so no input can
// exhaust the stack.
class Parser {
public:
    Parser(std::string_view text, ParseOptions options) : s_(text), options_(options) {}

    // Whitespace may lead and trail, but nothing else may follow the value. For example, " 1 x"
    // reads 1, skips to offset 3 and fails there with "unexpected characters after the value".
    ParseResult run() {
        ParseResult result;
        skip_ws();
        Value v;
        if (!value(v, 0)) {
            result.error = std::move(error_);
            return result;
        }
        skip_ws();
        if (pos_ != s_.size()) {
            fail("unexpected characters after the value");
            result.error = std::move(error_);
            return result;
        }
        result.value = std::move(v);
        return result;
    }

private:
    // Only the first failure is recorded, so the offset and message point at the innermost error.
    // Any later fail calls made while the callers unwind still return false but leave the message
    // alone.
    bool fail(std::string_view what) {
        if (error_.message.empty()) {
            error_.offset = pos_;
            error_.message = std::string(what) + " at offset " + std::to_string(pos_);
        }
        return false;
    }

    bool at_end() const noexcept { return pos_ >= s_.size(); }
    // Has no bounds check; every caller tests at_end, or knows the text goes on, before calling
    // it.
    char peek() const noexcept { return s_[pos_]; }

    void skip_ws() noexcept {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                break;
            }
            ++pos_;
        }
    }

    // value passes depth plus one into a container, and that container's elements are parsed at
    // the container's own depth. So in "[[1]]" the outer array is at depth 1 and the inner one at
    // depth 2.
    bool value(Value& out, int depth) {
        if (at_end()) {
            return fail("unexpected end of text");
        }
        switch (peek()) {
        case '{':
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"': {
            std::string text;
            bool utf8 = true;
            if (!string(text, utf8)) {
                return false;
            }
            out = Value::string(std::move(text));
            out.utf8_ok_ = utf8;
            return true;
        }
        case 't':
            return literal("true", out, Value::boolean(true));
        case 'f':
            return literal("false", out, Value::boolean(false));
        case 'n':
            return literal("null", out, Value());
        default:
            if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
                return number(out);
            }
            return fail("unexpected character");
        }
    }

    // The whole word must match, so "tru" or "nul" fails; substr stops at the end of the text. A
    // letter after the word, as in "truex", is left for the caller, which reports it as an
    // unexpected character after the value.
    bool literal(std::string_view word, Value& out, Value v) {
        if (s_.substr(pos_, word.size()) != word) {
            return fail("invalid literal");
        }
        pos_ += word.size();
        out = std::move(v);
        return true;
    }

    static bool digit(char c) noexcept { return c >= '0' && c <= '9'; }

    // Requires at least one digit, then takes every digit that follows.
    bool digits() {
        if (at_end() || !digit(peek())) {
            return fail("digit expected");
        }
        while (!at_end() && digit(peek())) {
            ++pos_;
        }
        return true;
    }

    bool number(Value& out) {
        const std::size_t start = pos_;
        if (peek() == '-') {
            ++pos_;
        }
        if (at_end() || !digit(peek())) {
            return fail("digit expected");
        }
        // A zero in the integer part must stand alone. "01" fails, while "0", "-0" and "0.5" pass.
        if (peek() == '0') {
            ++pos_;
            if (!at_end() && digit(peek())) {
                return fail("leading zero in number");
            }
        } else {
            // Cannot fail here, since peek is already known to be a digit.
            digits();
        }
        if (!at_end() && peek() == '.') {
            ++pos_;
            if (!digits()) {
                return false;
            }
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) {
                ++pos_;
            }
            if (!digits()) {
                return false;
            }
        }
        // The grammar has been checked by this point; the slice itself goes to Value::number, and
        // an empty result from it is reported as "invalid number" at the end of the slice.
        std::optional<Value> v = Value::number(s_.substr(start, pos_ - start));
        if (!v) {
            return fail("invalid number");
        }
        out = std::move(*v);
        return true;
    }

    bool hex4(char32_t& unit) {
        // When fewer than four characters remain, pos_ moves to the end so that the error offset
        // is the end of the text.
        if (s_.size() - pos_ < 4) {
            pos_ = s_.size();
            return fail("incomplete \\u escape");
        }
        unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[pos_];
            // Each hex digit shifts the unit left by four bits, so "00e9" gives 0xE9.
            unit <<= 4;
            if (c >= '0' && c <= '9') {
                unit |= static_cast<char32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                unit |= static_cast<char32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                unit |= static_cast<char32_t>(c - 'A' + 10);
            } else {
                return fail("invalid \\u escape");
            }
            ++pos_;
        }
        return true;
    }

    // The escape after a backslash (pos_ on the character after it).
    bool escape(std::string& out, bool& utf8) {
        if (at_end()) {
            return fail("unterminated string");
        }
        const char c = s_[pos_++];
        switch (c) {
        case '"':
            out.push_back('"');
            return true;
        case '\\':
            out.push_back('\\');
            return true;
        case '/':
            out.push_back('/');
            return true;
        case 'b':
            out.push_back('\b');
            return true;
        case 'f':
            out.push_back('\f');
            return true;
        case 'n':
            out.push_back('\n');
            return true;
        case 'r':
            out.push_back('\r');
            return true;
        case 't':
            out.push_back('\t');
            return true;
        case 'u':
            break;
        default:
            --pos_;
            return fail("invalid escape");
        }
        char32_t unit = 0;
        if (!hex4(unit)) {
            return false;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate must be followed by an escaped low one.
            if (s_.size() - pos_ >= 6 && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
                const std::size_t save = pos_;
                pos_ += 2;
                char32_t low = 0;
                // A malformed second escape fails the whole string, even though the first escape
                // was valid.
                if (!hex4(low)) {
                    return false;
                }
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    return true;
                }
                // If the following escape is not a low surrogate, it is parsed again as its own
                // escape on the next pass through the string loop. The high surrogate is then
                // handled as a lone one.
                pos_ = save; // the next escape is read on its own
            }
            return lone_surrogate(out, unit, utf8);
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return lone_surrogate(out, unit, utf8);
        }
        append_utf8(out, unit);
        return true;
    }

    // In strict mode a lone surrogate is an error. In lax mode it is appended through append_utf8
    // and the string is marked as not UTF-8.
    bool lone_surrogate(std::string& out, char32_t unit, bool& utf8) {
        if (!options_.lax_skipped_strings) {
            return fail("lone surrogate in \\u escape");
        }
        append_utf8(out, unit);
        utf8 = false;
        return true;
    }

    // A string (pos_ on its opening quote).
    bool string(std::string& out, bool& utf8) {
        ++pos_;
        for (;;) {
            // Copy the plain run in one go.
            const std::size_t run = pos_;
            while (pos_ < s_.size()) {
                const auto b = static_cast<unsigned char>(s_[pos_]);
                if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) {
                    break;
                }
                ++pos_;
            }
            out.append(s_.substr(run, pos_ - run));
            if (at_end()) {
                return fail("unterminated string");
            }
            const auto b = static_cast<unsigned char>(s_[pos_]);
            if (b == '"') {
                ++pos_;
                return true;
            }
            if (b == '\\') {
                ++pos_;
                if (!escape(out, utf8)) {
                    return false;
                }
                continue;
            }
            if (b < 0x20) {
                return fail("control character in string");
            }
            char32_t cp = 0;
            // Returns the number of bytes in the sequence, or 0 when the bytes at pos_ are not
            // valid UTF-8.
            const std::size_t used = decode_utf8_at(s_, pos_, cp, false);
            if (used == 0) {
                if (!options_.lax_skipped_strings) {
                    return fail("invalid UTF-8 in string");
                }
                utf8 = false;
                // Lax mode copies only the one bad byte and moves on by one byte, so the bytes
                // after it are decoded afresh.
                out.push_back(static_cast<char>(b));
                ++pos_;
                continue;
            }
            out.append(s_.substr(pos_, used));
            pos_ += used;
        }
    }

    bool depth_ok(int depth) {
        // Containers are numbered from 1, so up to kMaxDepth levels of nesting are accepted.
        if (depth > kMaxDepth) {
            return fail("nesting deeper than 127 levels");
        }
        return true;
    }

    bool array(Value& out, int depth) {
        if (!depth_ok(depth)) {
            return false;
        }
        ++pos_;
        out = Value::array();
        // items refers into out, which is not reassigned again. Each element is created in place
        // first and then filled by value, so nested values are built without a copy.
        Array& items = *out.as_array();
        skip_ws();
        if (!at_end() && peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            skip_ws();
            items.emplace_back();
            if (!value(items.back(), depth)) {
                return false;
            }
            skip_ws();
            if (at_end()) {
                return fail("unterminated array");
            }
            if (peek() == ',') {
                ++pos_;
                skip_ws();
                // A trailing comma fails at the offset of the closing bracket: "[1,]" fails at
                // offset 3.
                if (!at_end() && peek() == ']') {
                    return fail("trailing comma");
                }
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                return true;
            }
            return fail("',' or ']' expected");
        }
    }

    bool object(Value& out, int depth) {
        if (!depth_ok(depth)) {
            return false;
        }
        ++pos_;
        out = Value::object();
        Object& members = *out.as_object();
        skip_ws();
        if (!at_end() && peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skip_ws();
            if (at_end()) {
                return fail("unterminated object");
            }
            if (peek() != '"') {
                // The message differs for the first member, where the object may still be closed,
                // and for later members.
                return fail(members.empty() ? "key or '}' expected" : "key expected");
            }
            std::string key;
            bool key_utf8 = true;
            if (!string(key, key_utf8)) {
                return false;
            }
            // A key has no Value of its own to carry the UTF-8 flag, so a key that fails the check
            // marks the whole object instead.
            if (!key_utf8) {
                out.utf8_ok_ = false;
            }
            skip_ws();
            if (at_end() || peek() != ':') {
                return fail("':' expected");
            }
            ++pos_;
            skip_ws();
            // There is no check for repeated keys; each key is appended in text order as its own
            // member.
            members.emplace_back(std::move(key), Value());
            if (!value(members.back().second, depth)) {
                return false;
            }
            skip_ws();
            if (at_end()) {
                return fail("unterminated object");
            }
            if (peek() == ',') {
                ++pos_;
                skip_ws();
                if (!at_end() && peek() == '}') {
                    return fail("trailing comma");
                }
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            return fail("',' or '}' expected");
        }
    }

    std::string_view s_;
    ParseOptions options_;
    std::size_t pos_ = 0;
    ParseError error_;
};

ParseResult parse_detailed(std::string_view text, ParseOptions options) {
    return Parser(text, options).run();
}

// Any parse error gives an empty optional, and the error text is discarded.
std::optional<Value> parse(std::string_view text, ParseOptions options) {
    return std::move(parse_detailed(text, options).value);
}

} // namespace kestrin::json
