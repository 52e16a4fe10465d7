/*
 * Declares the generated mapping and property tables that unicode_case.cpp searches. Each array
 * comes with its element count, and its entries must stay sorted by from or first because every
 * lookup uses binary search.
 */
#pragma once
// Tables generated at build time by tools/gen_unicode_case.py (sorted by code point).
#include <cstddef>
#include <cstdint>

namespace kestrin::unicode_tables {

struct SimpleMapping {
    char32_t from;
    char32_t to;
};

struct FullMapping {
    char32_t from;
    // Only the first `length` slots hold code points, so one mapping gives at most three.
    char32_t to[3];
    std::uint8_t length;
};

struct CodeRange {
    char32_t first;
    char32_t last; // inclusive
};

extern const SimpleMapping kUpperSimple[];
extern const std::size_t kUpperSimpleCount;
extern const SimpleMapping kLowerSimple[];
extern const std::size_t kLowerSimpleCount;
extern const FullMapping kUpperFull[];
extern const std::size_t kUpperFullCount;
extern const FullMapping kLowerFull[];
extern const std::size_t kLowerFullCount;
extern const CodeRange kCased[];
extern const std::size_t kCasedCount;
extern const CodeRange kCaseIgnorable[];
extern const std::size_t kCaseIgnorableCount;
extern const CodeRange kWhiteSpace[];
extern const std::size_t kWhiteSpaceCount;

} // namespace kestrin::unicode_tables
