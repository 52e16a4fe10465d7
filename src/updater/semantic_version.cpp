/*
 * Parses version text into SemanticVersion and orders two versions by precedence. Parsing works
 * from the outside in: it splits off build metadata at the first '+', then the pre-release at the
 * first '-' left, then reads three dot-separated numbers. Because '-' is itself an identifier
 * character, "1.0.0-a-b" has the single pre-release identifier "a-b". The helpers check digits and
 * identifier characters, parse numbers and compare one pre-release identifier with another for
 * compare_precedence.
 */
#include "updater/semantic_version.hpp"

#include <algorithm>
#include <charconv>

namespace kestrin {

namespace {

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) noexcept {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view s) noexcept {
    return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// A number without leading zeros that fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
    // Rejects "01" but accepts "0". The empty string fails all_digits.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    // from_chars reports an error for values over 18446744073709551615, so such a field makes the
    // whole version fail to parse.
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// Splits at '.', each part a non-empty identifier.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s) {
    std::vector<std::string> parts;
    for (;;) {
        const std::size_t dot = s.find('.');
        const std::string_view part = s.substr(0, dot);
        // An empty part rejects the list, so "a..b", ".a" and "a." all fail.
        if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) {
            return std::nullopt;
        }
        parts.emplace_back(part);
        if (dot == std::string_view::npos) {
            return parts;
        }
        s.remove_prefix(dot + 1);
    }
}

// Identifiers are compared as numbers when both are all digits, and otherwise in byte order. A
// numeric identifier always ranks below a word, so "2" is below "alpha".
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool an = all_digits(a);
    const bool bn = all_digits(b);
    if (an && bn) {
        // No leading zeros, so the longer number is the larger one.
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        return a.compare(b) <=> 0;
    }
    if (an != bn) {
        return an ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

} // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    const std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        const std::string_view build = text.substr(plus + 1);
        // Build identifiers are checked only for their characters; leading zeros are allowed
        // there.
        if (!parse_identifiers(build)) {
            return std::nullopt;
        }
        v.build = std::string(build);
        text = text.substr(0, plus);
    }
    const std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre = parse_identifiers(text.substr(dash + 1));
        if (!pre) {
            return std::nullopt;
        }
        for (const std::string& id : *pre) {
            // Only numeric pre-release identifiers are held to no leading zeros: "01" is refused,
            // while "0a" is a word and passes.
            if (all_digits(id) && id.size() > 1 && id[0] == '0') {
                return std::nullopt;
            }
        }
        v.prerelease = std::move(*pre);
        text = text.substr(0, dash);
    }
    std::uint64_t* const fields[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) {
            return std::nullopt; // too few or too many parts
        }
        const auto n = parse_number(text.substr(0, dot));
        if (!n) {
            return std::nullopt;
        }
        *fields[i] = *n;
        // After the last field the text is emptied, as substr would otherwise be asked to start
        // past npos.
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    }
    return v;
}

std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = a.major <=> b.major; c != 0) {
        return c;
    }
    if (auto c = a.minor <=> b.minor; c != 0) {
        return c;
    }
    if (auto c = a.patch <=> b.patch; c != 0) {
        return c;
    }
    // A release ranks above its own pre-releases.
    if (a.prerelease.empty() || b.prerelease.empty()) {
        if (a.prerelease.empty() == b.prerelease.empty()) {
            return std::strong_ordering::equal;
        }
        return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    // Compares the two lists position by position up to the shorter length.
    const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) {
            return c;
        }
    }
    // When one list is the start of the other, the longer one is greater, so 1.0.0-alpha is below
    // 1.0.0-alpha.1.
    return a.prerelease.size() <=> b.prerelease.size();
}

} // namespace kestrin
