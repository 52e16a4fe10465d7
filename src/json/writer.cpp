/*
 * Turns values into JSON text in two layers: free functions format numbers and quote strings, and
 * Writer streams tokens into one growing buffer. Writer keeps a stack of open containers, each
 * remembering whether it has had an element, so before_value and key know when to emit a comma
 * and, in pretty style, a newline indented two spaces per open level. after_key_ makes the value
 * right after a key skip that separator. raw walks a Value recursively through the same calls, and
 * take hands the text over and resets the writer.
 */
#include "json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace kestrin::json {
namespace {

// Lays out the shortest digits of a finite, non-zero value. `sci` is std::to_chars' shortest
// scientific text ("-1.2345e+17"). `max_kk`/`min_kk` bound the position of the decimal point
// (kk = decimal exponent + 1) for which the plain positional form is used.
std::string layout(std::string_view sci, int max_kk, int min_kk) {
    std::string out;
    std::size_t i = 0;
    if (sci[i] == '-') {
        out.push_back('-');
        ++i;
    }
    std::string digits;
    // Collects the significant digits without the point: "-1.2345e+17" gives digits "12345" and
    // then exp10 17.
    while (i < sci.size() && sci[i] != 'e') {
        if (sci[i] != '.') {
            digits.push_back(sci[i]);
        }
        ++i;
    }
    int exp10 = 0;
    if (i < sci.size()) {
        ++i; // 'e'
        bool neg = false;
        if (i < sci.size() && (sci[i] == '+' || sci[i] == '-')) {
            neg = sci[i] == '-';
            ++i;
        }
        while (i < sci.size()) {
            exp10 = exp10 * 10 + (sci[i] - '0');
            ++i;
        }
        if (neg) {
            exp10 = -exp10;
        }
    }
    const int n = static_cast<int>(digits.size());
    // kk counts the digits before the decimal point; the branches below cover whole numbers, a
    // point inside the digits, values below one, and exponent form.
    const int kk = exp10 + 1;
    // Example: 1.5e+3 has digits "15" and kk 4, giving "1500.0".
    if (n <= kk && kk <= max_kk) {
        out.append(digits);
        out.append(static_cast<std::size_t>(kk - n), '0');
        out.append(".0");
    } else if (0 < kk && kk <= max_kk) {
        out.append(digits, 0, static_cast<std::size_t>(kk));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(kk));
    } else if (min_kk <= kk && kk <= 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-kk), '0');
        out.append(digits);
    } else {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out.push_back(exp10 < 0 ? '-' : '+');
        out.append(std::to_string(exp10 < 0 ? -exp10 : exp10));
    }
    return out;
}

template <typename F> std::string format_float(F v, int max_kk, int min_kk) {
    if (!std::isfinite(v)) {
        return "null";
    }
    // Zero returns before formatting so that its sign is kept: -0.0 gives "-0.0".
    if (v == 0) {
        return std::signbit(v) ? "-0.0" : "0.0";
    }
    std::array<char, 64> buf{};
    // Scientific format without a precision gives the shortest digits that read back to the same
    // value, and layout then rearranges them.
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
    return layout(std::string_view(buf.data(), static_cast<std::size_t>(res.ptr - buf.data())),
                  max_kk, min_kk);
}

} // namespace

std::string format_f64(double d) {
    // The bounds 16 and -4 use positional form from 1e-5 up to just under 1e16; for floats, 13 and
    // -5 do the same from 1e-6 up to just under 1e13.
    return format_float(d, 16, -4);
}

std::string format_f32(float f) {
    return format_float(f, 13, -5);
}

void append_quoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    // run marks the start of the bytes not yet copied, so each plain stretch is appended in one
    // piece before the next escape.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            out.append("\\u00");
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
            break;
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

Writer::Writer(Style style) : style_(style) {}

void Writer::newline_indent(std::size_t depth) {
    out_.push_back('\n');
    out_.append(depth * 2, ' ');
}

void Writer::before_value() {
    if (levels_.empty()) {
        return;
    }
    // The key already wrote the separator and indentation, so the value follows it on the same
    // line.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    Level& level = levels_.back();
    if (!level.empty) {
        out_.push_back(',');
    }
    level.empty = false;
    if (style_ == Style::Pretty) {
        newline_indent(levels_.size());
    }
}

void Writer::open(char bracket, bool object) {
    before_value();
    out_.push_back(bracket);
    levels_.push_back(Level{object, true});
}

void Writer::close(char bracket) {
    if (levels_.empty()) {
        return;
    }
    const Level level = levels_.back();
    levels_.pop_back();
    after_key_ = false;
    // An empty container closes right after its opening bracket, giving "[]" or "{}"; otherwise
    // the closer goes on its own line at the outer depth. In pretty style, begin_object, key("a"),
    // u64(1), end_object gives "{", a newline, two spaces, "a": 1, a newline and "}".
    if (!level.empty && style_ == Style::Pretty) {
        newline_indent(levels_.size());
    }
    out_.push_back(bracket);
}

Writer& Writer::begin_object() {
    open('{', true);
    return *this;
}

Writer& Writer::end_object() {
    close('}');
    return *this;
}

Writer& Writer::begin_array() {
    open('[', false);
    return *this;
}

Writer& Writer::end_array() {
    close(']');
    return *this;
}

Writer& Writer::key(std::string_view k) {
    if (!levels_.empty()) {
        Level& level = levels_.back();
        if (!level.empty) {
            out_.push_back(',');
        }
        level.empty = false;
        if (style_ == Style::Pretty) {
            newline_indent(levels_.size());
        }
    }
    append_quoted(out_, k);
    out_.push_back(':');
    if (style_ == Style::Pretty) {
        out_.push_back(' ');
    }
    after_key_ = true;
    return *this;
}

Writer& Writer::null() {
    before_value();
    out_.append("null");
    return *this;
}

Writer& Writer::boolean(bool b) {
    before_value();
    out_.append(b ? "true" : "false");
    return *this;
}

Writer& Writer::u64(std::uint64_t n) {
    before_value();
    out_.append(std::to_string(n));
    return *this;
}

Writer& Writer::i64(std::int64_t n) {
    before_value();
    out_.append(std::to_string(n));
    return *this;
}

Writer& Writer::f64(double d) {
    before_value();
    out_.append(format_f64(d));
    return *this;
}

Writer& Writer::f32(float f) {
    before_value();
    out_.append(format_f32(f));
    return *this;
}

Writer& Writer::string(std::string_view s) {
    before_value();
    append_quoted(out_, s);
    return *this;
}

Writer& Writer::raw(const Value& v, KeyOrder order) {
    switch (v.kind()) {
    case Kind::Null:
        return null();
    case Kind::Bool:
        return boolean(*v.as_bool());
    case Kind::Number:
        // Numbers are written from their stored text, so "1e2" stays "1e2" and is not reformatted.
        before_value();
        out_.append(v.number_text());
        return *this;
    case Kind::String:
        // raw_string is used so that a string kept with invalid UTF-8 is still written byte for
        // byte.
        return string(*v.raw_string());
    case Kind::Array:
        begin_array();
        for (const Value& item : *v.as_array()) {
            raw(item, order);
        }
        return end_array();
    case Kind::Object: {
        begin_object();
        const Object& members = *v.as_object();
        if (order == KeyOrder::Sorted) {
            // Pointers are sorted so the object itself is neither copied nor changed. stable_sort
            // keeps duplicate keys in their written order, and order is passed down so that nested
            // objects are sorted too.
            std::vector<const Member*> sorted;
            sorted.reserve(members.size());
            for (const Member& m : members) {
                sorted.push_back(&m);
            }
            std::stable_sort(sorted.begin(), sorted.end(), [](const Member* a, const Member* b) {
                return std::string_view(a->first) < std::string_view(b->first);
            });
            for (const Member* m : sorted) {
                key(m->first);
                raw(m->second, order);
            }
        } else {
            for (const Member& m : members) {
                key(m.first);
                raw(m.second, order);
            }
        }
        return end_object();
    }
    }
    return *this;
}

std::string Writer::take() {
    std::string out = std::move(out_);
    // A moved-from string is valid but not necessarily empty, so clear() makes sure the writer
    // starts afresh.
    out_.clear();
    levels_.clear();
    after_key_ = false;
    return out;
}

std::string write(const Value& v, Style style, KeyOrder order) {
    Writer w(style);
    w.raw(v, order);
    return w.take();
}

} // namespace kestrin::json
