#pragma once
// Release versions as the feed names them: Semantic Versioning 2.0.0, with its precedence
// rules, so that only a strictly newer release is ever offered.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease; // the dot-separated identifiers after '-'
    std::string build;                   // after '+'; ignored by precedence
};

// "MAJOR.MINOR.PATCH[-pre.release][+build.meta]": numbers without leading zeros that fit 64
// bits; identifiers of [0-9A-Za-z-], never empty; numeric pre-release identifiers without
// leading zeros. None for anything else (a "v" prefix and surrounding blanks included).
[[nodiscard]] std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: the three numbers, then a version without pre-release above one with; two
// pre-release lists identifier by identifier (numbers numerically and below words, words by
// byte order), the longer list above when one is the other's start. Build metadata counts
// for nothing, so 1.1.1+2 and 1.1.1 are equal.
[[nodiscard]] std::strong_ordering compare_precedence(const SemanticVersion& a,
                                                      const SemanticVersion& b);

} // namespace kestrin
