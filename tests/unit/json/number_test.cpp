/*
 * Checks how numbers become JSON text and how number text is read back. format_f64 and format_f32
 * are pinned against exact strings, then random bit patterns are written, parsed and compared bit
 * for bit. Value::number is then fed literal text to see which integer and double readings it
 * offers, and the Value constructors must give the formatters' text. In every case here, NaN and
 * the infinities come out as null.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace kestrin::json {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(NumberForm, Doubles) {
    struct Case {
        double value;
        const char* text;
    };
    // Each entry expects the shortest digits that read back to the same double. The cases bracket
    // where the form switches: 9999999999999998.0 still prints in full with a trailing .0, while
    // 1e16 gives 1e+16. At the small end, 0.00001 stays fixed but 9.99e-6 uses an exponent.
    // Positive exponents carry a plus sign and negative ones do not.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-1.0, "-1.0"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123.456, "123.456"},
        {12345.0, "12345.0"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {-1e16, "-1e+16"},
        {1.5e17, "1.5e+17"},
        {123456789012345680.0, "1.2345678901234568e+17"},
        {1e100, "1e+100"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {1e-5, "0.00001"},
        {1.234e-5, "0.00001234"},
        {-1e-5, "-0.00001"},
        {9.99e-6, "9.99e-6"},
        {2.5e-6, "2.5e-6"},
        {1e-7, "1e-7"},
        {5e-324, "5e-324"},
        {0.0001, "0.0001"},
        {4.5, "4.5"},
        {1048576.5, "1048576.5"},
        {kNaN, "null"},
        {kInf, "null"},
        {-kInf, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_f64(c.value), c.text);
    }
}

TEST(NumberForm, Floats) {
    struct Case {
        float value;
        const char* text;
    };
    // Floats get their own shortest digits, so 0.1f prints 0.1. Their bounds differ from the
    // double ones: 1e12f prints in full but 1e13f gives 1e+13, and 1e-6f stays fixed but 5e-7f
    // gives 5e-7.
    const Case cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {0.1f, "0.1"}, // float digits, not the double 0.10000000149011612
        {1.5f, "1.5"},
        {16777216.0f, "16777216.0"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e+13"},
        {2e13f, "2e+13"},
        {1.25e14f, "1.25e+14"},
        {3.4028235e38f, "3.4028235e+38"},
        {1e-6f, "0.000001"},
        {5e-7f, "5e-7"},
        {-5e-7f, "-5e-7"},
        {1e-45f, "1e-45"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_f32(c.value), c.text);
    }
}

// The written text is a JSON number that reads back to exactly the same value.
TEST(NumberForm, RandomValuesReadBackExactly) {
    std::mt19937_64 rng(20261213);
    for (int i = 0; i < 20000; ++i) {
        // Raw bit patterns reach subnormals, negative zero and every exponent, and the bits are
        // compared rather than the values so that negative zero is told apart from zero.
        std::uint64_t bits = rng();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        // Patterns with every exponent bit set are NaN or infinity. They format as null, which
        // cannot read back to the same bits, so they are skipped, and so is this iteration's float
        // draw.
        if (!std::isfinite(d)) {
            continue;
        }
        const std::string text = format_f64(d);
        const auto v = parse(text);
        ASSERT_TRUE(v.has_value()) << text;
        ASSERT_TRUE(v->is_number()) << text;
        const auto back = v->as_double();
        ASSERT_TRUE(back.has_value()) << text;
        std::uint64_t back_bits = 0;
        std::memcpy(&back_bits, &*back, sizeof back_bits);
        ASSERT_EQ(back_bits, bits) << text;

        const auto fbits = static_cast<std::uint32_t>(rng());
        float f = 0;
        std::memcpy(&f, &fbits, sizeof f);
        if (!std::isfinite(f)) {
            continue;
        }
        const std::string ftext = format_f32(f);
        ASSERT_TRUE(parse(ftext).has_value()) << ftext;
        float fback = 0;
        // std::from_chars into a float rounds the text once, straight to float. Reading the text
        // as a double and then narrowing it could round twice.
        const auto res = std::from_chars(ftext.data(), ftext.data() + ftext.size(), fback);
        ASSERT_EQ(res.ec, std::errc()) << ftext;
        std::uint32_t fback_bits = 0;
        std::memcpy(&fback_bits, &fback, sizeof fback_bits);
        ASSERT_EQ(fback_bits, fbits) << ftext;
    }
}

TEST(NumberValue, IntegerReadings) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> u;
        std::optional<std::int64_t> i;
    };
    // An integer reading exists only for plain digit text in range. 18446744073709551615 fits u64
    // but not i64, the next value fits neither, -9223372036854775808 fits only i64, and -0 is i64
    // 0 with no u64 reading. A fraction or an exponent removes both readings, even for the whole
    // values 4.0 and 1e2.
    const Case cases[] = {
        {"0", 0, 0},
        {"4", 4, 4},
        {"4294967295", 4294967295u, 4294967295},
        {"18446744073709551615", UINT64_MAX, std::nullopt},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"99999999999999999999999", std::nullopt, std::nullopt},
        {"-1", std::nullopt, -1},
        {"-0", std::nullopt, 0},
        {"-9223372036854775808", std::nullopt, INT64_MIN},
        {"-9223372036854775809", std::nullopt, std::nullopt},
        {"9223372036854775807", 9223372036854775807u, INT64_MAX},
        {"4.0", std::nullopt, std::nullopt},
        {"1e2", std::nullopt, std::nullopt},
        {"1E2", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = Value::number(c.text);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->as_u64(), c.u);
        EXPECT_EQ(v->as_i64(), c.i);
    }
    // Both checks follow the written form: 12.0 and 12e0 do not count as integers, and -0 counts
    // as negative.
    EXPECT_TRUE(Value::number("12")->number_is_integer());
    EXPECT_FALSE(Value::number("12.0")->number_is_integer());
    EXPECT_FALSE(Value::number("12e0")->number_is_integer());
    EXPECT_TRUE(Value::number("-0")->number_is_negative());
    EXPECT_FALSE(Value::number("0")->number_is_negative());
}

TEST(NumberValue, DoubleReadings) {
    struct Case {
        const char* text;
        std::optional<double> d;
    };
    // as_double is nullopt only above the largest finite double, and values below the smallest
    // subnormal read as 0. The value decides, not the written exponent alone:
    // 100000000000000000000e300 is 1e320 and overflows, and 0.0000000001e-320 underflows.
    // Exponents too long for 64 bits still settle, and a zero mantissa stays 0 whatever its
    // exponent.
    const Case cases[] = {
        {"3", 3.0},
        {"-2.5", -2.5},
        {"1e16", 1e16},
        {"2.5E-6", 2.5e-6},
        {"123456789012345680.0", 123456789012345680.0},
        {"18446744073709551616", 18446744073709551616.0},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"1.8e308", std::nullopt},
        {"1e400", std::nullopt},
        {"-1e400", std::nullopt},
        {"100000000000000000000e300", std::nullopt},
        {"1e-400", 0.0},
        {"0.0000000001e-320", 0.0},
        {"4.9e-324", 4.9e-324},
        {"1e-99999999999999999999", 0.0},
        {"1e99999999999999999999", std::nullopt},
        {"0e99999", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = Value::number(c.text);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->as_double(), c.d);
    }
    // Underflow keeps the sign. EXPECT_EQ alone cannot see that, because -0.0 == 0.0, so signbit
    // is checked as well.
    const auto tiny_negative = Value::number("-1e-400")->as_double();
    ASSERT_TRUE(tiny_negative.has_value());
    EXPECT_EQ(*tiny_negative, 0.0);
    EXPECT_TRUE(std::signbit(*tiny_negative));
    EXPECT_TRUE(std::signbit(*Value::number("-0")->as_double()));
}

// Built values take their text from the same formatting rules, so 3.0 keeps its .0. A non-finite
// input builds a null value, not a number.
TEST(NumberValue, BuiltFromValues) {
    EXPECT_EQ(Value::u64(UINT64_MAX).number_text(), "18446744073709551615");
    EXPECT_EQ(Value::i64(INT64_MIN).number_text(), "-9223372036854775808");
    EXPECT_EQ(Value::f64(3.0).number_text(), "3.0");
    EXPECT_EQ(Value::f32(2e13f).number_text(), "2e+13");
    EXPECT_TRUE(Value::f64(kNaN).is_null());
    EXPECT_TRUE(Value::f32(std::numeric_limits<float>::infinity()).is_null());
    // Only text that matches the number grammar with nothing around it is accepted. A trailing
    // space, a leading plus, a leading zero, a bare dot and an empty exponent are all refused.
    for (const char* bad : {"", "-", "01", "1.", ".5", "1e", "1e+", "+1", "0x10", "1 ", "NaN"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Value::number(bad).has_value());
    }
}

} // namespace
} // namespace kestrin::json
