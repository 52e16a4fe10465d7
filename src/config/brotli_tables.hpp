#pragma once
// Constant tables of the Brotli format that the decoder needs: the static dictionary, the
// word transforms and the literal context lookup. Their contents are generated at build time
// (tools/gen_brotli_tables.py) from the build host's Brotli library.
#include <cstddef>
#include <cstdint>

namespace kestrin::brotli_tables {

inline constexpr std::size_t kDictionarySize = 122784;
inline constexpr int kMinWordLength = 4;
inline constexpr int kMaxWordLength = 24;
inline constexpr int kTransformCount = 121;

// Types of word transforms: 0 keeps the word, 1..9 drop its last 1..9 bytes, 10 upper-cases
// its first character, 11 all of them, and 12..20 drop its first 1..9 bytes.
inline constexpr std::uint8_t kIdentity = 0;
inline constexpr std::uint8_t kOmitLastMax = 9;
inline constexpr std::uint8_t kUppercaseFirst = 10;
inline constexpr std::uint8_t kUppercaseAll = 11;
inline constexpr std::uint8_t kOmitFirstMin = 12;
inline constexpr std::uint8_t kOmitFirstMax = 20;

struct Transform {
    std::uint8_t prefix_len;
    const char* prefix;
    std::uint8_t type;
    std::uint8_t suffix_len;
    const char* suffix;
};

extern const std::uint8_t kDictionary[kDictionarySize];
// For each word length, log2 of the number of words of that length (0: no such words) and
// the offset of the first of them in kDictionary.
extern const std::uint8_t kSizeBitsByLength[32];
extern const std::uint32_t kOffsetsByLength[32];
extern const Transform kTransforms[kTransformCount];
// Four context modes (LSB6, MSB6, UTF8, signed) of 512 entries each: entries 0..255 are
// indexed by the last byte, 256..511 by the byte before it; a context is the OR of the two.
extern const std::uint8_t kContextLookup[2048];

} // namespace kestrin::brotli_tables
