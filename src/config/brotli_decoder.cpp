/*
 * Decodes a Brotli stream into a byte vector whose size is capped by the caller. BitReader
 * supplies bits least significant first. read_prefix_code and build_code turn the stream's code
 * descriptions into PrefixCode tables for decode_symbol. Decoder::run walks the meta-blocks: it
 * copies stored ones, skips metadata, and hands compressed ones to compressed_block, which reads
 * block-switch state, context maps and codes, then runs insert-and-copy commands against the
 * output and the static dictionary. The output vector doubles as the back-reference window, and
 * the four last distances carry over between meta-blocks. Malformed, truncated or oversized input
 * yields none.
 */
#include "config/brotli_decoder.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "config/brotli_tables.hpp"

namespace kestrin {
namespace {

namespace bt = brotli_tables;

// Reads the stream least significant bit first. Bits past the end of the input read as zero so
// that look-ahead never leaves the buffer; overrun() tells whether any of them was consumed,
// and every loop of the decoder checks it before trusting what it read.
class BitReader {
public:
    // Only a pointer and size are kept, so the input must outlive the reader.
    explicit BitReader(std::span<const std::uint8_t> in) : data_(in.data()), size_(in.size()) {}

    // The accumulator is 64 bits wide and fill() loads at most seven extra bits, so n must stay
    // well below that; no call here asks for more than 24.
    std::uint32_t peek(unsigned n) {
        fill(n);
        return static_cast<std::uint32_t>(acc_ & ((std::uint64_t{1} << n) - 1));
    }
    // fill() runs here too, so skipping bits that were never peeked cannot drive nbits_ below
    // zero.
    void skip(unsigned n) {
        fill(n);
        acc_ >>= n;
        nbits_ -= n;
        consumed_ += n;
    }
    std::uint32_t read(unsigned n) {
        const std::uint32_t v = peek(n);
        skip(n);
        return v;
    }
    // Zero bits read past the end still count as consumed, which is how truncation becomes
    // visible.
    [[nodiscard]] bool overrun() const { return consumed_ > size_ * 8; }

    // Skips to the next byte boundary; the skipped bits must be zero.
    [[nodiscard]] bool align_zero() {
        // Pads to the next multiple of eight; for example, 13 bits consumed gives a pad of 3.
        const unsigned pad = static_cast<unsigned>((8 - consumed_ % 8) % 8);
        return read(pad) == 0 && !overrun();
    }

    // At a byte boundary: hands over the next n whole bytes of input (appended to out when
    // given), or fails when the input holds fewer.
    [[nodiscard]] bool take_bytes(std::size_t n, std::vector<std::uint8_t>* out) {
        // Byte copies are only valid on a boundary, so callers run align_zero() first.
        if (overrun() || consumed_ % 8 != 0) {
            return false;
        }
        const std::size_t pos = consumed_ / 8;
        if (n > size_ - pos) {
            return false;
        }
        if (out != nullptr) {
            out->insert(out->end(), data_ + pos, data_ + pos + n);
        }
        // The accumulator may already hold bytes loaded beyond pos; dropping it and restarting
        // loading at next_ keeps later bit reads in step with the skipped bytes.
        acc_ = 0;
        nbits_ = 0;
        next_ = pos + n;
        consumed_ += n * 8;
        return true;
    }

    // True when every input bit has been consumed (the reader sits on the input's end).
    [[nodiscard]] bool at_end() const { return consumed_ == size_ * 8; }

private:
    void fill(unsigned n) {
        while (nbits_ < n) {
            // Missing bytes are supplied as zeros so that a 15-bit peek near the end still works.
            const std::uint64_t b = next_ < size_ ? data_[next_] : 0;
            ++next_;
            acc_ |= b << nbits_;
            nbits_ += 8;
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;     // next input byte to load into acc_
    std::uint64_t acc_ = 0;    // loaded bits not yet consumed
    unsigned nbits_ = 0;       // number of bits in acc_
    std::size_t consumed_ = 0; // bits consumed since the start
};

// This is the longest code length the format allows; it also sizes count and bounds the slow
// decode walk.
constexpr unsigned kMaxCodeLength = 15;
// An 8-bit fast index gives a 256-entry table.
constexpr unsigned kFastBits = 8;

// A canonical prefix code. Codes are packed starting with their most significant bit, so the
// first bit read is the code's top bit. Codes up to kFastBits long are found with one table
// look-up; longer ones with a walk over the per-length counts.
struct PrefixCode {
    bool single = false; // one symbol, coded with zero bits
    std::uint16_t single_symbol = 0;
    // Number of codes of each length; index 0 stays unused.
    std::array<std::uint16_t, kMaxCodeLength + 1> count{};
    std::vector<std::uint16_t> sorted;                 // symbols ordered by (length, value)
    std::array<std::uint32_t, 1u << kFastBits> fast{}; // symbol << 8 | length; 0: slow path
};

// Assigns canonical codes: symbols are counting-sorted by length, and codes are numbered upward
// within each length. Lengths must not exceed kMaxCodeLength. Example: lengths A=1, B=2, C=2 give
// codes A=0, B=10, C=11.
void build_code(PrefixCode& code, const std::vector<std::uint8_t>& lengths) {
    // The same PrefixCode may be rebuilt, so the single-symbol flag from an earlier use is
    // cleared.
    code.single = false;
    code.count.fill(0);
    for (const std::uint8_t len : lengths) {
        if (len != 0) {
            ++code.count[len];
        }
    }
    // offset[len] is the first slot of length len in sorted; the loop below advances it as symbols
    // are placed.
    std::array<std::uint32_t, kMaxCodeLength + 2> offset{};
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
        offset[len + 1] = offset[len] + code.count[len];
    }
    code.sorted.assign(offset[kMaxCodeLength + 1], 0);
    for (std::size_t sym = 0; sym < lengths.size(); ++sym) {
        if (lengths[sym] != 0) {
            code.sorted[offset[lengths[sym]]++] = static_cast<std::uint16_t>(sym);
        }
    }
    code.fast.fill(0);
    std::uint32_t next = 0;
    std::size_t index = 0;
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
        // index and next still advance for codes longer than kFastBits, so later lengths keep the
        // right positions and code values.
        for (unsigned i = 0; i < code.count[len]; ++i, ++index, ++next) {
            if (len > kFastBits) {
                continue;
            }
            // The reader delivers bits least significant first while codes start at their top bit,
            // so the code is bit-reversed; in the example above, B=10 becomes table index 1.
            std::uint32_t reversed = 0;
            for (unsigned b = 0; b < len; ++b) {
                reversed |= ((next >> b) & 1u) << (len - 1 - b);
            }
            // The low byte holds the length, which is at least 1, so a real entry is never 0 and 0
            // can mark the slow path.
            const std::uint32_t entry = (std::uint32_t{code.sorted[index]} << 8) | len;
            // Every index whose low len bits equal the reversed code gets the entry, so B fills 1,
            // 5, 9 and so on.
            for (std::uint32_t k = reversed; k < (1u << kFastBits); k += 1u << len) {
                code.fast[k] = entry;
            }
        }
        // Canonical rule: moving to the next length doubles the running code.
        next <<= 1;
    }
}

// The symbol of the next code, or -1 when the bits match no code (an incomplete code).
int decode_symbol(const PrefixCode& code, BitReader& br) {
    if (code.single) {
        return code.single_symbol;
    }
    // Bits past the input read as zero, so peeking a full 15 bits is harmless near the end.
    const std::uint32_t bits = br.peek(kMaxCodeLength);
    const std::uint32_t entry = code.fast[bits & ((1u << kFastBits) - 1)];
    if (entry != 0) {
        br.skip(entry & 0xFFu);
        return static_cast<int>(entry >> 8);
    }
    // The code is rebuilt one bit at a time, top bit first. first is the first code value of the
    // current length, and a value within count of it selects sorted[index + value - first].
    int value = 0;
    int first = 0;
    int index = 0;
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
        value |= static_cast<int>((bits >> (len - 1)) & 1u);
        const int count = code.count[len];
        if (value - first < count && value >= first) {
            br.skip(len);
            return code.sorted[static_cast<std::size_t>(index + value - first)];
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    // No length matched, so the code is incomplete and these bits are not a valid code.
    return -1;
}

// Number of bits needed to write any symbol below alphabet_size; for example, 704 gives 10 and 4
// gives 2.
unsigned bits_for(std::uint32_t alphabet_size) {
    unsigned bits = 0;
    for (std::uint32_t v = alphabet_size - 1; v != 0; v >>= 1) {
        ++bits;
    }
    return bits;
}

// Order in which the code lengths of the code-length alphabet are stored.
constexpr std::array<std::uint8_t, 18> kCodeLengthOrder = {1, 2, 3, 4,  0,  5,  17, 6,  16,
                                                           7, 8, 9, 10, 11, 12, 13, 14, 15};
// The fixed code of those code lengths, indexed by the next four bits of the stream.
constexpr std::array<std::uint8_t, 16> kCodeLengthBits = {2, 2, 2, 3, 2, 2, 2, 4,
                                                          2, 2, 2, 3, 2, 2, 2, 4};
// Paired with kCodeLengthBits: the same four peeked bits give both how many bits to consume and
// the length value they encode.
constexpr std::array<std::uint8_t, 16> kCodeLengthValue = {0, 4, 3, 2, 0, 4, 3, 1,
                                                           0, 4, 3, 2, 0, 4, 3, 5};

// The first two bits choose the kind of code: 1 means a simple code, while 0, 2 or 3 mean a
// complex code whose first hskip code-length entries are taken as zero.
bool read_prefix_code(BitReader& br, std::uint32_t alphabet_size, PrefixCode& code) {
    // Symbols that are never given a length stay at zero and are left out of the code.
    std::vector<std::uint8_t> lengths(alphabet_size, 0);
    const std::uint32_t hskip = br.read(2);
    if (hskip == 1) {
        // Simple code: one to four symbols listed explicitly.
        const std::uint32_t nsym = br.read(2) + 1;
        const unsigned width = bits_for(alphabet_size);
        std::array<std::uint16_t, 4> sym{};
        for (std::uint32_t i = 0; i < nsym; ++i) {
            const std::uint32_t s = br.read(width);
            if (s >= alphabet_size) {
                return false;
            }
            // A repeated symbol makes the code invalid.
            for (std::uint32_t j = 0; j < i; ++j) {
                if (sym[j] == s) {
                    return false;
                }
            }
            sym[i] = static_cast<std::uint16_t>(s);
        }
        switch (nsym) {
        case 1:
            code.single = true;
            code.single_symbol = sym[0];
            // A single-symbol code reads no bits when decoded.
            return !br.overrun();
        case 2:
            lengths[sym[0]] = 1;
            lengths[sym[1]] = 1;
            break;
        case 3:
            lengths[sym[0]] = 1;
            lengths[sym[1]] = 2;
            lengths[sym[2]] = 2;
            break;
        default:
            // With four symbols, one more bit chooses four equal lengths or the 1, 2, 3, 3 shape.
            if (br.read(1) == 0) {
                lengths[sym[0]] = lengths[sym[1]] = lengths[sym[2]] = lengths[sym[3]] = 2;
            } else {
                lengths[sym[0]] = 1;
                lengths[sym[1]] = 2;
                lengths[sym[2]] = 3;
                lengths[sym[3]] = 3;
            }
            break;
        }
        if (br.overrun()) {
            return false;
        }
        build_code(code, lengths);
        return true;
    }

    // Complex code: first the code lengths of the code-length alphabet, then the symbols'
    // code lengths coded with it (with run-length codes 16 and 17).
    std::vector<std::uint8_t> cl_lengths(18, 0);
    // space tracks the Kraft sum in units of 1/32: a length v uses 32 >> v, so lengths 1, 2, 2 use
    // 16 + 8 + 8 = 32.
    int space = 32;
    int nonzero = 0;
    for (std::size_t i = hskip; i < kCodeLengthOrder.size(); ++i) {
        const std::uint32_t p = br.peek(4);
        br.skip(kCodeLengthBits[p]);
        const std::uint8_t v = kCodeLengthValue[p];
        cl_lengths[kCodeLengthOrder[i]] = v;
        if (v != 0) {
            space -= 32 >> v;
            ++nonzero;
            // Once the space is used up, reading stops and the remaining code lengths stay zero.
            if (space <= 0) {
                break;
            }
        }
    }
    // Unless exactly one symbol is present, the code-length code must be exactly complete.
    if (br.overrun() || !(nonzero == 1 || space == 0)) {
        return false;
    }
    PrefixCode cl_code;
    if (nonzero == 1) {
        cl_code.single = true;
        for (std::uint16_t s = 0; s < 18; ++s) {
            if (cl_lengths[s] != 0) {
                cl_code.single_symbol = s;
            }
        }
    } else {
        build_code(cl_code, cl_lengths);
    }

    std::uint32_t symbol = 0;
    // Starts at 8, so a repeat code 16 before any non-zero length repeats the length 8.
    std::uint8_t previous = 8; // last non-zero code length
    std::int64_t repeat = 0;
    std::uint8_t repeat_length = 0;
    // left is the Kraft budget in units of 1/32768; reading ends once it reaches zero, and symbols
    // not yet reached stay at length zero.
    std::int64_t left = 32768;
    while (symbol < alphabet_size && left > 0) {
        const int s = decode_symbol(cl_code, br);
        if (s < 0 || br.overrun()) {
            return false;
        }
        // Lengths 0 to 15 are taken literally and break any chain of repeat codes.
        if (s < 16) {
            repeat = 0;
            lengths[symbol++] = static_cast<std::uint8_t>(s);
            if (s != 0) {
                previous = static_cast<std::uint8_t>(s);
                left -= 32768 >> s;
            }
            continue;
        }
        // Code 16 repeats the previous non-zero length with 2 extra bits; code 17 repeats zero
        // with 3 extra bits.
        const unsigned extra = s == 16 ? 2 : 3;
        const std::uint8_t length = s == 16 ? previous : 0;
        // Switching between repeating zeros and repeating a length starts a new run count.
        if (repeat_length != length) {
            repeat = 0;
            repeat_length = length;
        }
        const std::int64_t old = repeat;
        // Consecutive repeats of the same kind combine into one run. Example: two 16s with extras
        // 0 then 1 give 3, then (3-2) << 2 + 1 + 3 = 8 in total, so the second code adds 5
        // symbols.
        if (repeat > 0) {
            repeat = (repeat - 2) << extra;
        }
        repeat += br.read(extra) + 3;
        const std::int64_t delta = repeat - old;
        // A run may not extend past the end of the alphabet.
        if (delta > static_cast<std::int64_t>(alphabet_size - symbol)) {
            return false;
        }
        std::fill_n(lengths.begin() + symbol, delta, length);
        symbol += static_cast<std::uint32_t>(delta);
        if (length != 0) {
            left -= delta * (32768 >> length);
        }
    }
    // The symbol lengths must fill the Kraft budget exactly.
    if (left != 0 || br.overrun()) {
        return false;
    }
    build_code(code, lengths);
    return true;
}

// Decodes a value from 0 to 255: a 0 bit gives 0, n = 0 gives 1, otherwise the value is 2^n plus n
// more bits (n = 3 with extra 5 gives 13).
std::uint32_t read_var_uint8(BitReader& br) {
    if (br.read(1) == 0) {
        return 0;
    }
    const unsigned n = br.read(3);
    if (n == 0) {
        return 1;
    }
    return (1u << n) + br.read(n);
}

// Fills map with size tree indexes, each below ntrees; with fewer than two trees every entry is
// zero and no bits are read.
bool read_context_map(BitReader& br, std::size_t size, std::uint32_t ntrees,
                      std::vector<std::uint8_t>& map) {
    map.assign(size, 0);
    if (ntrees < 2) {
        return true;
    }
    std::uint32_t rle_max = 0;
    if (br.read(1) != 0) {
        // When present, symbols 1 to rle_max stand for runs of zeros, and the tree indexes are
        // shifted up by rle_max.
        rle_max = br.read(4) + 1;
    }
    PrefixCode code;
    if (!read_prefix_code(br, ntrees + rle_max, code)) {
        return false;
    }
    std::size_t i = 0;
    while (i < size) {
        const int s = decode_symbol(code, br);
        if (s < 0 || br.overrun()) {
            return false;
        }
        const auto sym = static_cast<std::uint32_t>(s);
        if (sym == 0) {
            map[i++] = 0;
        } else if (sym <= rle_max) {
            // A run of sym = 2 with extra bits 3 gives 4 + 3 = 7 zeros.
            const std::size_t run = (std::size_t{1} << sym) + br.read(sym);
            if (run > size - i) {
                return false;
            }
            // No write is needed because assign() already zeroed the map.
            i += run; // already zero
        } else {
            map[i++] = static_cast<std::uint8_t>(sym - rle_max);
        }
    }
    // A final bit selects an inverse move-to-front pass over the whole map.
    if (br.read(1) != 0) {
        // Inverse move-to-front transform.
        std::array<std::uint8_t, 256> mtf{};
        for (unsigned k = 0; k < 256; ++k) {
            mtf[k] = static_cast<std::uint8_t>(k);
        }
        for (std::uint8_t& v : map) {
            const std::uint8_t index = v;
            const std::uint8_t value = mtf[index];
            // Entries 0 to index-1 move up by one and the chosen value goes to the front.
            std::copy_backward(mtf.begin(), mtf.begin() + index, mtf.begin() + index + 1);
            mtf[0] = value;
            v = value;
        }
    }
    // Checked after the transform, because move-to-front can yield any byte value.
    for (const std::uint8_t v : map) {
        if (v >= ntrees) {
            return false;
        }
    }
    return !br.overrun();
}

// A code's value is base plus `extra` bits read from the stream.
struct LengthCode {
    std::uint32_t base;
    std::uint8_t extra;
};

// Indexed by block-count symbol, which is below 26 because count codes are read over a 26-symbol
// alphabet.
constexpr std::array<LengthCode, 26> kBlockCounts = {{
    {1, 2},     {5, 2},     {9, 2},     {13, 2},    {17, 3},     {25, 3},  {33, 3},
    {41, 3},    {49, 4},    {65, 4},    {81, 4},    {97, 4},     {113, 5}, {145, 5},
    {177, 5},   {209, 5},   {241, 6},   {305, 6},   {369, 7},    {497, 8}, {753, 9},
    {1265, 10}, {2289, 11}, {4337, 12}, {8433, 13}, {16625, 24},
}};

constexpr std::array<LengthCode, 24> kInsertLengths = {{
    {0, 0},   {1, 0},   {2, 0},   {3, 0},   {4, 0},     {5, 0},     {6, 1},     {8, 1},
    {10, 2},  {14, 2},  {18, 3},  {26, 3},  {34, 4},    {50, 4},    {66, 5},    {98, 5},
    {130, 6}, {194, 7}, {322, 8}, {578, 9}, {1090, 10}, {2114, 12}, {6210, 14}, {22594, 24},
}};

constexpr std::array<LengthCode, 24> kCopyLengths = {{
    {2, 0},  {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},   {8, 0},     {9, 0},
    {10, 1}, {12, 1},  {14, 2},  {18, 2},  {22, 3},  {30, 3},  {38, 4},    {54, 4},
    {70, 5}, {102, 5}, {134, 6}, {198, 7}, {326, 8}, {582, 9}, {1094, 10}, {2118, 24},
}};

// Insert and copy code bases of the eleven 64-symbol cells of the command alphabet.
constexpr std::array<std::uint8_t, 11> kCellInsert = {0, 0, 0, 0, 8, 8, 0, 16, 8, 16, 16};
constexpr std::array<std::uint8_t, 11> kCellCopy = {0, 8, 0, 8, 0, 8, 16, 0, 16, 8, 16};

// Block types and counts of one of the three categories (literals, commands, distances).
struct BlockCategory {
    std::uint32_t ntypes = 1;
    PrefixCode type_code;
    PrefixCode count_code;
    std::uint32_t type = 0;
    std::uint32_t previous_type = 1;
    // With a single type, remaining starts at the maximum, so the decoder never reaches zero here
    // and never calls switch_block for this category.
    std::size_t remaining = std::numeric_limits<std::size_t>::max();
};

// s is below 26 because count_code was built over 26 symbols, so the table index stays in range.
bool read_block_count(BitReader& br, const PrefixCode& code, std::size_t& count) {
    const int s = decode_symbol(code, br);
    if (s < 0) {
        return false;
    }
    const LengthCode& c = kBlockCounts[static_cast<std::size_t>(s)];
    count = c.base + br.read(c.extra);
    return !br.overrun();
}

// Symbol 0 returns to the previous type, 1 steps to the next type with wrap-around (3 types, at
// type 2, gives 0), and any other symbol s selects type s - 2.
bool switch_block(BitReader& br, BlockCategory& cat) {
    const int s = decode_symbol(cat.type_code, br);
    if (s < 0) {
        return false;
    }
    std::uint32_t next = 0;
    if (s == 0) {
        next = cat.previous_type;
    } else if (s == 1) {
        next = (cat.type + 1) % cat.ntypes;
    } else {
        next = static_cast<std::uint32_t>(s) - 2;
    }
    // A named type at or past ntypes is rejected.
    if (next >= cat.ntypes) {
        return false;
    }
    cat.previous_type = cat.type;
    cat.type = next;
    return read_block_count(br, cat.count_code, cat.remaining);
}

// Writes the static dictionary word `index` of the given length, changed by transform
// `transform`, into out; returns the number of bytes written (at most 24 + prefix + suffix).
std::size_t transform_word(int length, std::uint32_t index, std::uint32_t transform,
                           std::uint8_t* out) {
    // The caller has already checked that transform is below kTransformCount.
    const bt::Transform& t = bt::kTransforms[transform];
    std::size_t n = 0;
    for (unsigned i = 0; i < t.prefix_len; ++i) {
        out[n++] = static_cast<std::uint8_t>(t.prefix[i]);
    }
    // Words of one length are stored back to back, so word index sits at that length's offset plus
    // index times length.
    std::size_t start = bt::kOffsetsByLength[length] +
                        static_cast<std::size_t>(index) * static_cast<unsigned>(length);
    int len = length;
    // Omit-last transforms drop t.type bytes from the end; omit-first transforms drop t.type -
    // kOmitFirstMin + 1 bytes from the start.
    if (t.type <= bt::kOmitLastMax) {
        len -= t.type;
    } else if (t.type >= bt::kOmitFirstMin && t.type <= bt::kOmitFirstMax) {
        const int skip = t.type - bt::kOmitFirstMin + 1;
        start += static_cast<std::size_t>(skip);
        len -= skip;
    }
    len = std::max(len, 0);
    // Upper-casing may touch up to two bytes past the word's end; those are dropped.
    std::array<std::uint8_t, bt::kMaxWordLength + 3> buf{};
    if (len > 0) {
        std::copy_n(bt::kDictionary + start, len, buf.begin());
    }
    // Follows UTF-8 lead bytes: below 0xC0 a lowercase ASCII letter is flipped, a two-byte lead
    // flips bit 5 of the next byte, and longer leads XOR 5 into the third byte. It returns how
    // many bytes to step.
    auto upper = [&buf](int i) -> int {
        const std::uint8_t c = buf[static_cast<std::size_t>(i)];
        if (c < 0xC0) {
            if (c >= 'a' && c <= 'z') {
                buf[static_cast<std::size_t>(i)] ^= 32;
            }
            return 1;
        }
        if (c < 0xE0) {
            buf[static_cast<std::size_t>(i) + 1] ^= 32;
            return 2;
        }
        buf[static_cast<std::size_t>(i) + 2] ^= 5;
        return 3;
    };
    // Only the first character is changed, or every character in turn using upper's step.
    if (t.type == bt::kUppercaseFirst && len > 0) {
        upper(0);
    } else if (t.type == bt::kUppercaseAll) {
        for (int i = 0; i < len;) {
            i += upper(i);
        }
    }
    // Only len bytes are copied, so bytes changed past the word's end are dropped.
    std::copy_n(buf.begin(), len, out + n);
    n += static_cast<std::size_t>(len);
    for (unsigned i = 0; i < t.suffix_len; ++i) {
        out[n++] = static_cast<std::uint8_t>(t.suffix[i]);
    }
    return n;
}

class Decoder {
public:
    // limit caps the total output across all meta-blocks.
    Decoder(std::span<const std::uint8_t> in, std::size_t limit) : br_(in), limit_(limit) {}

    bool run() {
        if (!read_window()) {
            return false;
        }
        for (;;) {
            if (br_.overrun()) {
                return false;
            }
            // An end marker bit, and on the last block a second bit that marks it empty.
            const bool last = br_.read(1) != 0;
            if (last && br_.read(1) != 0) {
                break; // empty last meta-block
            }
            // Code 3 marks a metadata block; codes 0 to 2 give 4 to 6 nibbles of the length.
            const std::uint32_t nibbles_code = br_.read(2);
            if (nibbles_code == 3) {
                if (!skip_metadata()) {
                    return false;
                }
            } else {
                const unsigned nibbles = 4 + nibbles_code;
                std::size_t mlen = 0;
                for (unsigned i = 0; i < nibbles; ++i) {
                    const std::uint32_t v = br_.read(4);
                    // With more than four nibbles, a zero top nibble is rejected.
                    if (i + 1 == nibbles && nibbles > 4 && v == 0) {
                        return false;
                    }
                    mlen |= std::size_t{v} << (4 * i);
                }
                // The stored value is the length minus one; four zero nibbles mean 1 byte.
                ++mlen;
                // Written as a subtraction so it cannot overflow; earlier checks keep out_.size()
                // within limit_.
                if (br_.overrun() || mlen > limit_ - out_.size()) {
                    return false;
                }
                // The uncompressed flag exists only on non-last blocks; stored bytes start at the
                // next byte boundary and are appended unchanged.
                if (!last && br_.read(1) != 0) {
                    if (!br_.align_zero() || !br_.take_bytes(mlen, &out_)) {
                        return false;
                    }
                } else if (!compressed_block(mlen)) {
                    return false;
                }
            }
            if (last) {
                break;
            }
        }
        // The rest of the last byte must be zero, and nothing may follow the stream.
        return br_.align_zero() && br_.at_end();
    }

    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    // Window bits: 16 by default, 18 to 24 when n is non-zero, 17 for m = 0, otherwise 8 + m (10
    // to 15). The usable window is 2^wbits - 16, for example 65520 for 16.
    bool read_window() {
        unsigned wbits = 16;
        if (br_.read(1) != 0) {
            const unsigned n = br_.read(3);
            if (n != 0) {
                wbits = 17 + n;
            } else {
                const unsigned m = br_.read(3);
                if (m == 1) {
                    return false; // not a window size of this format
                }
                wbits = m == 0 ? 17 : 8 + m;
            }
        }
        window_ = (std::size_t{1} << wbits) - 16;
        return true;
    }

    // Zero to three length bytes hold the length minus one, with zero bytes meaning length 0.
    // After alignment, the payload bytes are skipped unread.
    bool skip_metadata() {
        if (br_.read(1) != 0) {
            return false; // reserved bit
        }
        const unsigned nbytes = br_.read(2);
        std::size_t length = 0;
        for (unsigned i = 0; i < nbytes; ++i) {
            const std::uint32_t b = br_.read(8);
            // With more than one byte, a zero top byte is rejected.
            if (i + 1 == nbytes && nbytes > 1 && b == 0) {
                return false;
            }
            length |= std::size_t{b} << (8 * i);
        }
        if (nbytes > 0) {
            ++length;
        }
        return br_.align_zero() && br_.take_bytes(length, nullptr);
    }

    // Reads the header in stream order: block switching for literals, commands and distances;
    // distance parameters; literal context modes; both context maps; then every prefix code. After
    // that it runs commands until mlen bytes have been produced.
    bool compressed_block(std::size_t mlen) {
        std::array<BlockCategory, 3> cats;
        for (BlockCategory& cat : cats) {
            // Each category has between 1 and 256 block types.
            cat.ntypes = read_var_uint8(br_) + 1;
            if (cat.ntypes >= 2) {
                // The type alphabet has two more symbols than there are types, for "previous" and
                // "next".
                if (!read_prefix_code(br_, cat.ntypes + 2, cat.type_code) ||
                    !read_prefix_code(br_, 26, cat.count_code) ||
                    !read_block_count(br_, cat.count_code, cat.remaining)) {
                    return false;
                }
            }
        }
        const unsigned npostfix = br_.read(2);
        // Zero to fifteen direct distance codes, scaled by the postfix bits.
        const std::uint32_t ndirect = br_.read(4) << npostfix;
        // One context mode from 0 to 3 per literal block type.
        std::vector<std::uint8_t> modes(cats[0].ntypes);
        for (std::uint8_t& m : modes) {
            m = static_cast<std::uint8_t>(br_.read(2));
        }
        std::vector<std::uint8_t> literal_map;
        std::vector<std::uint8_t> distance_map;
        const std::uint32_t literal_trees = read_var_uint8(br_) + 1;
        if (br_.overrun() ||
            !read_context_map(br_, std::size_t{64} * cats[0].ntypes, literal_trees, literal_map)) {
            return false;
        }
        const std::uint32_t distance_trees = read_var_uint8(br_) + 1;
        if (br_.overrun() ||
            !read_context_map(br_, std::size_t{4} * cats[2].ntypes, distance_trees, distance_map)) {
            return false;
        }
        std::vector<PrefixCode> literal_codes(literal_trees);
        for (PrefixCode& c : literal_codes) {
            if (!read_prefix_code(br_, 256, c)) {
                return false;
            }
        }
        // Command codes are chosen by block type alone, with no context map.
        std::vector<PrefixCode> command_codes(cats[1].ntypes);
        for (PrefixCode& c : command_codes) {
            if (!read_prefix_code(br_, 704, c)) {
                return false;
            }
        }
        // Sixteen last-distance codes, then the direct codes, then 48 << npostfix coded distances.
        const std::uint32_t distance_alphabet = 16 + ndirect + (48u << npostfix);
        std::vector<PrefixCode> distance_codes(distance_trees);
        for (PrefixCode& c : distance_codes) {
            if (!read_prefix_code(br_, distance_alphabet, c)) {
                return false;
            }
        }

        std::size_t remaining = mlen;
        while (remaining > 0) {
            if (br_.overrun()) {
                return false;
            }
            BlockCategory& commands = cats[1];
            if (commands.remaining == 0 && !switch_block(br_, commands)) {
                return false;
            }
            --commands.remaining;
            const int cmd = decode_symbol(command_codes[commands.type], br_);
            if (cmd < 0) {
                return false;
            }
            // cmd >> 6 picks one of 11 cells, bits 3 to 5 add to the insert code and bits 0 to 2
            // to the copy code. Example: cmd 200 is cell 3, with insert code 1 (insert 1) and copy
            // code 8 (base 10, 1 extra bit).
            const auto cell = static_cast<std::size_t>(cmd >> 6);
            // The first two cells reuse the most recent distance and read no distance code.
            const bool implicit_last_distance = cmd < 128;
            const LengthCode& ic = kInsertLengths[kCellInsert[cell] + ((cmd >> 3) & 7)];
            const LengthCode& cc = kCopyLengths[kCellCopy[cell] + (cmd & 7)];
            const std::size_t insert = ic.base + br_.read(ic.extra);
            const std::size_t copy = cc.base + br_.read(cc.extra);
            if (br_.overrun() || insert > remaining) {
                return false;
            }

            BlockCategory& literals = cats[0];
            for (std::size_t i = 0; i < insert; ++i) {
                if (literals.remaining == 0 && !switch_block(br_, literals)) {
                    return false;
                }
                --literals.remaining;
                const std::size_t n = out_.size();
                // Context comes from the two previous output bytes, which may lie in an earlier
                // meta-block; missing bytes count as 0.
                const std::uint8_t p1 = n >= 1 ? out_[n - 1] : 0;
                const std::uint8_t p2 = n >= 2 ? out_[n - 2] : 0;
                const std::uint8_t* lut =
                    &bt::kContextLookup[std::size_t{modes[literals.type]} << 9];
                const std::size_t context = lut[p1] | lut[256 + p2];
                const std::uint8_t tree = literal_map[literals.type * 64 + context];
                const int lit = decode_symbol(literal_codes[tree], br_);
                if (lit < 0 || br_.overrun()) {
                    return false;
                }
                out_.push_back(static_cast<std::uint8_t>(lit));
            }
            remaining -= insert;
            if (remaining == 0) {
                break; // the meta-block ends inside this command; its copy does not happen
            }

            std::int64_t distance = 0;
            // Reusing the most recent distance, implicitly or through distance code 0, leaves the
            // distance ring unchanged.
            bool from_ring_head = implicit_last_distance;
            if (implicit_last_distance) {
                distance = last_[0];
            } else {
                BlockCategory& dists = cats[2];
                if (dists.remaining == 0 && !switch_block(br_, dists)) {
                    return false;
                }
                --dists.remaining;
                // Copy lengths 2, 3 and 4 map to contexts 0 to 2 and longer copies to 3; copy is
                // at least 2, so this cannot wrap.
                const std::size_t context = copy > 4 ? 3 : copy - 2;
                const std::uint8_t tree = distance_map[dists.type * 4 + context];
                const int code = decode_symbol(distance_codes[tree], br_);
                if (code < 0) {
                    return false;
                }
                from_ring_head = code == 0;
                distance = translate_distance(static_cast<std::uint32_t>(code), npostfix, ndirect);
            }
            // A last-distance code with a negative delta can produce zero or less, which is
            // rejected.
            if (br_.overrun() || distance <= 0) {
                return false;
            }
            // A distance beyond both the window and the output so far names a static dictionary
            // word, whose id is the excess minus one.
            const std::size_t max_distance = std::min(window_, out_.size());
            if (static_cast<std::uint64_t>(distance) > max_distance) {
                if (!dictionary_word(copy, static_cast<std::uint64_t>(distance) - max_distance - 1,
                                     remaining)) {
                    return false;
                }
                // Dictionary references do not enter the distance ring.
                continue;
            }
            if (copy > remaining) {
                return false;
            }
            const std::size_t start = out_.size();
            const std::size_t from = start - static_cast<std::size_t>(distance);
            // Resized before taking the data pointer, because resize may reallocate.
            out_.resize(start + copy);
            std::uint8_t* p = out_.data();
            // Copied one byte at a time so overlapping copies repeat a pattern: distance 1 with
            // copy 4 repeats the last byte four times.
            for (std::size_t i = 0; i < copy; ++i) {
                p[start + i] = p[from + i];
            }
            remaining -= copy;
            if (!from_ring_head) {
                // The new distance goes to the front and the oldest one drops off.
                last_ = {distance, last_[0], last_[1], last_[2]};
            }
        }
        return !br_.overrun();
    }

    // Codes below 16 adjust a remembered distance (code 4 gives last_[0] - 1, code 10 gives
    // last_[1] - 1); direct codes map 16 to 1. With npostfix 0 and ndirect 0, code 16 gives 1 to 2
    // and code 17 gives 3 to 4, after reading ndistbits extra bits.
    std::int64_t translate_distance(std::uint32_t code, unsigned npostfix, std::uint32_t ndirect) {
        if (code < 16) {
            static constexpr std::array<std::uint8_t, 16> kSlot = {0, 1, 2, 3, 0, 0, 0, 0,
                                                                   0, 0, 1, 1, 1, 1, 1, 1};
            static constexpr std::array<std::int8_t, 16> kDelta = {0,  0, 0,  0, -1, 1, -2, 2,
                                                                   -3, 3, -1, 1, -2, 2, -3, 3};
            return last_[kSlot[code]] + kDelta[code];
        }
        if (code < 16 + ndirect) {
            return static_cast<std::int64_t>(code) - 15;
        }
        const std::uint32_t x = code - ndirect - 16;
        const unsigned ndistbits = 1 + (x >> (npostfix + 1));
        const std::uint32_t hcode = x >> npostfix;
        const std::uint32_t lcode = x & ((1u << npostfix) - 1);
        const std::int64_t offset = ((std::int64_t{2} + (hcode & 1)) << ndistbits) - 4;
        const std::int64_t extra = br_.read(ndistbits);
        return ((offset + extra) << npostfix) + lcode + ndirect + 1;
    }

    // The low bits of word_id, as many as the word length's table entry gives, choose the word;
    // the bits above choose the transform. Both the length and the transform must be in range, and
    // the result must fit in the meta-block.
    bool dictionary_word(std::size_t length, std::uint64_t word_id, std::size_t& remaining) {
        if (length < static_cast<std::size_t>(bt::kMinWordLength) ||
            length > static_cast<std::size_t>(bt::kMaxWordLength)) {
            return false;
        }
        const unsigned nbits = bt::kSizeBitsByLength[length];
        const std::uint64_t index = word_id & ((std::uint64_t{1} << nbits) - 1);
        const std::uint64_t transform = word_id >> nbits;
        if (transform >= static_cast<std::uint64_t>(bt::kTransformCount)) {
            return false;
        }
        // Large enough for the longest word plus a transform's prefix and suffix.
        std::array<std::uint8_t, 64> buf{};
        const std::size_t n =
            transform_word(static_cast<int>(length), static_cast<std::uint32_t>(index),
                           static_cast<std::uint32_t>(transform), buf.data());
        if (n > remaining) {
            return false;
        }
        out_.insert(out_.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
        remaining -= n;
        return true;
    }

    BitReader br_;
    std::size_t limit_;
    // Zero until read_window() sets it at the start of run().
    std::size_t window_ = 0;
    // The whole output, which is also the source of back-references.
    std::vector<std::uint8_t> out_;
    // The last four distances, most recent first.
    std::array<std::int64_t, 4> last_ = {4, 11, 15, 16};
};

} // namespace

// Returns none on any malformed, truncated or trailing input, or when the output would exceed
// max_output.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream,
                                                           std::size_t max_output) {
    Decoder decoder(stream, max_output);
    if (!decoder.run()) {
        return std::nullopt;
    }
    return decoder.take();
}

} // namespace kestrin
