// Fuzzes the strict reader: no input may crash it; whatever it accepts must write and read
// back to the same document in every style and key order; lax reading must accept at least
// what strict reading accepts; and an independent parser (nlohmann, used only here) must
// agree on which texts are JSON wherever the nesting limit does not decide.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace {

using namespace kestrin::json;

void check(bool ok, const char* what) {
    if (!ok) {
        __builtin_fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

void touch_numbers(const Value& v) {
    switch (v.kind()) {
    case Kind::Number: {
        (void)v.as_u64();
        (void)v.as_i64();
        const auto d = v.as_double();
        if (d && v.number_is_integer()) {
            if (const auto u = v.as_u64()) {
                check(static_cast<double>(*u) == *d, "u64 and double disagree");
            }
        }
        break;
    }
    case Kind::String:
        check(v.as_string() != nullptr, "strict string not UTF-8");
        break;
    case Kind::Array:
        for (const Value& item : *v.as_array()) {
            touch_numbers(item);
        }
        break;
    case Kind::Object:
        check(v.keys_are_utf8(), "strict keys not UTF-8");
        for (const Member& m : *v.as_object()) {
            touch_numbers(m.second);
        }
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParseResult strict = parse_detailed(text);
    const ParseResult lax = parse_detailed(text, ParseOptions{.lax_skipped_strings = true});
    check(strict.value || strict.error.offset <= size, "error offset past the end");
    if (strict.value) {
        check(lax.value.has_value() && *lax.value == *strict.value, "lax refused strict text");
        touch_numbers(*strict.value);
        for (const Style style : {Style::Compact, Style::Pretty}) {
            for (const KeyOrder order : {KeyOrder::Declared, KeyOrder::Sorted}) {
                const std::string out = write(*strict.value, style, order);
                const auto again = parse(out);
                check(again.has_value(), "written text does not read");
                if (order == KeyOrder::Declared) {
                    check(*again == *strict.value, "round trip changed the document");
                }
                check(write(*again, style, order) == out, "second write differs");
            }
        }
    }
    if (lax.value) {
        const auto again = parse(write(*lax.value), ParseOptions{.lax_skipped_strings = true});
        check(again.has_value() && *again == *lax.value, "lax round trip changed the document");
    }

    // Independent grammar check. nlohmann skips a leading byte-order mark, takes a NUL byte
    // for the end of the input, refuses numbers too large for a double (the grammar allows
    // them; our record readers refuse them where they read one) and has no depth limit, so
    // those cases are left out.
    const bool bom = text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF";
    const bool nul = text.find('\0') != std::string_view::npos;
    const bool depth = !strict.value && strict.error.message.find("127") != std::string::npos;
    if (!bom && !nul && !depth) {
        bool other = true;
        try {
            (void)nlohmann::json::parse(text.begin(), text.end());
        } catch (const nlohmann::json::out_of_range&) {
            return 0;
        } catch (const nlohmann::json::exception&) {
            other = false;
        }
        check(other == strict.value.has_value(), "grammar differs from the reference parser");
    }
    return 0;
}
