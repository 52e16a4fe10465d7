#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "util/format_size.hpp"

namespace kestrin {
namespace {

TEST(FormatSize, UnitsAndDecimals) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1152, "1.12 KB"}, // 1.125: a tie, rounded to even
        {1536, "1.50 KB"},
        {10239, "10.00 KB"}, // two decimals chosen before rounding
        {10240, "10.0 KB"},
        {1048575, "1024.0 KB"}, // unit chosen before rounding
        {1048576, "1.00 MB"},
        {1073741824, "1.00 GB"},
        {1ULL << 40, "1.00 TB"},
        {1ULL << 50, "1024.0 TB"}, // never past TB
        {UINT64_MAX, "16777216.0 TB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(format_size(c.bytes), c.text);
    }
}

} // namespace
} // namespace kestrin
