// The Brotli decoder against streams of the reference encoder, hand-made streams that probe
// single rules of the format, and damaged input.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/brotli_decoder.hpp"
#include "unit/config/file_bytes.hpp"

namespace kestrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One manifest entry pairs an input file name with the name of one stream encoded from it.
struct Vector {
    std::string input;
    std::string stream;
};

// Reads whitespace-separated name pairs until extraction fails. A missing manifest therefore
// yields an empty list, names cannot contain spaces, and an unpaired last token is dropped.
std::vector<Vector> load_manifest() {
    std::ifstream in(std::string(KC_BROTLI_VECTORS) + "/manifest.txt");
    std::vector<Vector> all;
    Vector v;
    while (in >> v.input >> v.stream) {
        all.push_back(v);
    }
    return all;
}

// The stream of an input at a quality (at whichever window the vectors hold for it).
Bytes stream_of(const std::string& input, int quality) {
    // Stream names must begin "<input>.q<quality>w", for example "tiny-text.q4w". The first match
    // in manifest order wins, and the manifest is reread on every call.
    const std::string prefix = input + ".q" + std::to_string(quality) + "w";
    for (const Vector& v : load_manifest()) {
        if (v.input == input && v.stream.starts_with(prefix)) {
            return test::file_bytes(std::string(KC_BROTLI_VECTORS) + "/streams/" + v.stream);
        }
    }
    // Returns an empty stream after recording the failure; callers assert on emptiness before
    // using it.
    ADD_FAILURE() << "no stream for " << prefix;
    return {};
}

TEST(BrotliDecoder, DecodesEveryReferenceStreamByteExact) {
    const std::vector<Vector> vectors = load_manifest();
    ASSERT_FALSE(vectors.empty()) << "no test vectors in " << KC_BROTLI_VECTORS;
    std::string last_input;
    Bytes expected;
    for (const Vector& v : vectors) {
        // The expected bytes are reloaded only when the input name changes. Adjacent entries for
        // the same input share one read, and non-adjacent ones still work by reloading.
        if (v.input != last_input) {
            expected = test::file_bytes(std::string(KC_BROTLI_VECTORS) + "/inputs/" + v.input);
            last_input = v.input;
        }
        const Bytes stream =
            test::file_bytes(std::string(KC_BROTLI_VECTORS) + "/streams/" + v.stream);
        const auto decoded = brotli_decompress(stream);
        ASSERT_TRUE(decoded.has_value()) << v.stream;
        // The size is compared first so that a mismatch gives a short message instead of a
        // byte-by-byte diff of large buffers.
        ASSERT_EQ(decoded->size(), expected.size()) << v.stream;
        EXPECT_TRUE(*decoded == expected) << v.stream;
    }
}

// Every strict prefix of a stream is incomplete, and a stream followed by anything is not a
// stream: both answer none.
TEST(BrotliDecoder, TruncatedOrExtendedStreamsAnswerNone) {
    const std::pair<const char*, int> picks[] = {{"page-index.html", 11}, {"english-words", 5},
                                                 {"random-32k", 1},       {"repeat-byte-100k", 0},
                                                 {"utf8-mixed", 9},       {"tiny-text", 4}};
    for (const auto& [name, quality] : picks) {
        const Bytes stream = stream_of(name, quality);
        ASSERT_FALSE(stream.empty()) << name;
        // The full stream must decode before its prefixes are tried, otherwise the failing
        // prefixes would prove nothing.
        ASSERT_TRUE(brotli_decompress(stream).has_value()) << name;
        // Samples about 300 cut points per stream: a 900-byte stream gives step 4 and cuts at 0,
        // 4, 8 and so on. Streams under 300 bytes try every prefix, and the cut at 0 tests empty
        // input.
        const std::size_t step = 1 + stream.size() / 300;
        for (std::size_t n = 0; n < stream.size(); n += step) {
            EXPECT_FALSE(brotli_decompress(std::span(stream.data(), n)).has_value())
                << name << " cut to " << n;
        }
        for (const std::uint8_t extra : {0x00, 0x06, 0xFF}) {
            Bytes longer = stream;
            longer.push_back(extra);
            EXPECT_FALSE(brotli_decompress(longer).has_value()) << name << " + byte " << +extra;
        }
    }
}

TEST(BrotliDecoder, OutputLimitRefusesLargerStreams) {
    const Bytes stream = stream_of("repeat-byte-100k", 5);
    // The limit is inclusive: this stream decodes to exactly 100000 bytes, so it passes at that
    // limit and is refused at one byte less.
    EXPECT_TRUE(brotli_decompress(stream, 100000).has_value());
    EXPECT_FALSE(brotli_decompress(stream, 99999).has_value());
}

// Writes bits least significant first, as the format stores them.
class BitWriter {
public:
    // Starts a fresh zero byte whenever the current one is full, then ORs bit i of value into bit
    // used_ of that byte. Example: bits(5, 3) on a new writer gives the byte 0b101 with used_ at
    // 3. Asking for 0 bits writes nothing.
    BitWriter& bits(std::uint32_t value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            if (used_ == 0) {
                out_.push_back(0);
            }
            out_.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << used_);
            used_ = (used_ + 1) % 8;
        }
        return *this;
    }
    // Fills the rest of the current byte with the low bits of fill. With fill 1 only the first
    // padding bit is set, and an aligned writer gets nothing.
    BitWriter& pad(std::uint32_t fill = 0) { return bits(fill, used_ == 0 ? 0 : 8 - used_); }
    BitWriter& byte_string(std::string_view s) {
        for (const char c : s) {
            bits(static_cast<std::uint8_t>(c), 8);
        }
        return *this;
    }
    // Writes count minus 4 in 2 bits, then count nibbles lowest first. Example: nibbles(4, 5)
    // writes 1, then the nibbles 4, 0, 0, 0, 0, leaving a zero top nibble.
    BitWriter& nibbles(std::uint32_t mlen_minus_1, unsigned count) {
        bits(count - 4, 2);
        for (unsigned i = 0; i < count; ++i) {
            bits((mlen_minus_1 >> (4 * i)) & 15u, 4);
        }
        return *this;
    }
    // Returns a copy, so the writer can keep appending afterwards.
    Bytes done() const { return out_; }

private:
    Bytes out_;
    // Counts the bits already used in the last byte; 0 means the writer is on a byte boundary.
    unsigned used_ = 0;
};

// Window of 64 KiB, then one uncompressed meta-block holding `text`, then the empty last one.
Bytes uncompressed_stream(std::string_view text, std::uint32_t pad_fill = 0) {
    BitWriter w;
    // Text must be 1 to 65536 bytes. Empty text makes the length wrap, and the low 16 bits then
    // declare 65536 bytes.
    w.bits(0, 1).bits(0, 1).nibbles(static_cast<std::uint32_t>(text.size() - 1), 4).bits(1, 1);
    // The padding between the header and the byte-aligned data is the part that pad_fill varies.
    w.pad(pad_fill).byte_string(text);
    // Closes with a last, empty meta-block so the stream ends properly after the data.
    w.bits(1, 1).bits(1, 1).pad();
    return w.done();
}

// One compressed last meta-block of `mlen` bytes with one block type per category, simple
// prefix codes: literals 'a' and 'b' (codes 0 and 1), one command symbol and one distance
// symbol, then the literal bits and the distance's extra bits.
struct Compressed {
    std::uint32_t mlen = 6;
    // Works out to 146.
    std::uint32_t command = 128 + (2 << 3) + 2; // insert 2, copy 4, explicit distance
    std::uint32_t distance_code = 16;           // with one extra bit: distance 1 or 2
    // The first two entries are one bit each, choosing literal 'a' (0) or 'b' (1). The third is
    // the distance's extra bit. With value 1 the distance is 2, so copying 4 bytes after "ab"
    // gives "ababab", which matches mlen 6.
    std::vector<std::pair<std::uint32_t, unsigned>> tail = {{0, 1}, {1, 1}, {1, 1}};
    std::uint32_t second_literal = 'b';
};

Bytes compressed_stream(const Compressed& c) {
    BitWriter w;
    w.bits(0, 1);                       // window 64 KiB
    w.bits(1, 1).bits(0, 1);            // last, not empty
    w.nibbles(c.mlen - 1, 4);           // length
    w.bits(0, 1).bits(0, 1).bits(0, 1); // one block type each
    w.bits(0, 2).bits(0, 4);            // NPOSTFIX 0, NDIRECT 0
    w.bits(0, 2);                       // literal context mode LSB6
    w.bits(0, 1).bits(0, 1);            // one literal tree, one distance tree
    // Each category uses a simple code: 1, then the symbol count minus one in 2 bits, then the
    // symbols. Symbol widths follow each alphabet: 8 bits for literals, 10 for commands, 6 for
    // distances. The one-symbol command and distance codes take no bits when used, so the tail
    // holds only literal bits and extra bits.
    w.bits(1, 2).bits(1, 2).bits('a', 8).bits(c.second_literal, 8); // literal code
    w.bits(1, 2).bits(0, 2).bits(c.command, 10);                    // command code
    w.bits(1, 2).bits(0, 2).bits(c.distance_code, 6);               // distance code
    for (const auto& [value, n] : c.tail) {
        w.bits(value, n);
    }
    // Zero fill is required, because the decoder rejects set fill bits in the last byte.
    w.pad();
    return w.done();
}

TEST(BrotliDecoder, HandMadeStreams) {
    struct Case {
        const char* name;
        Bytes stream;
        std::optional<std::string> expected;
    };
    // Each variant copies a working stream and changes one field, so a failure points to that one
    // rule.
    Compressed copy_back;
    Compressed dictionary = copy_back;
    dictionary.distance_code = 4;       // last distance (4) - 1 = 3, past the 2 bytes written:
    // Distance code 4 has no extra bits, so the tail holds only the two literal bits.
    dictionary.tail = {{0, 1}, {1, 1}}; // the first 4-byte word of the dictionary, "time"
    Compressed copy_past_end = copy_back;
    // The single command still writes 6 bytes, one more than the meta-block declares.
    copy_past_end.mlen = 5;
    Compressed same_symbol_twice = copy_back;
    // The two-symbol literal code now lists 'a' twice.
    same_symbol_twice.second_literal = 'a';
    Compressed past_transforms = copy_back;
    past_transforms.distance_code = 63; // 24 extra bits: far past the dictionary's words
    past_transforms.tail = {{0, 1}, {1, 1}, {0, 24}};
    Compressed short_word = dictionary;
    short_word.command = 128 + (2 << 3) + 0; // copy length 2: no dictionary word is that short
    Compressed overlapping = copy_back;
    // With extra bit 0 the distance is 1, so each copied byte repeats the one just written.
    overlapping.tail = {{0, 1}, {1, 1}, {0, 1}}; // distance 1: "ab" then "bbbb"

    const std::vector<Case> cases = {
        {"empty input", {}, std::nullopt},
        {"empty stream", {0x06}, std::string()},
        {"empty stream, window 1 MiB",
         BitWriter().bits(1, 1).bits(3, 3).bits(1, 1).bits(1, 1).pad().done(), std::string()},
        {"empty stream, window 1 KiB",
         BitWriter().bits(1, 1).bits(0, 3).bits(2, 3).bits(1, 1).bits(1, 1).pad().done(),
         std::string()},
        {"reserved window code",
         BitWriter().bits(1, 1).bits(0, 3).bits(1, 3).bits(1, 1).bits(1, 1).pad().done(),
         std::nullopt},
        {"last byte's fill bits not zero",
         BitWriter().bits(0, 1).bits(1, 1).bits(1, 1).bits(1, 5).done(), std::nullopt},
        {"no last meta-block", BitWriter().bits(0, 1).pad().done(), std::nullopt},
        {"uncompressed", uncompressed_stream("hello"), std::string("hello")},
        {"uncompressed, fill bits not zero", uncompressed_stream("hello", 1), std::nullopt},
        {"uncompressed, cut short",
         [] {
             Bytes b = uncompressed_stream("hello");
             // The helper's output is 9 bytes: a 3-byte header, 5 bytes of text and one closing
             // byte. Cutting 3 leaves the header and only "hel".
             b.resize(b.size() - 3);
             return b;
         }(),
         std::nullopt},
        {"metadata skipped",
         BitWriter()
             .bits(0, 1)
             .bits(0, 1)
             .bits(3, 2)
             .bits(0, 1)
             .bits(1, 2)
             .bits(2, 8)
             .pad()
             .byte_string("xyz")
             .bits(1, 1)
             .bits(1, 1)
             .pad()
             .done(),
         std::string()},
        {"metadata, reserved bit set",
         BitWriter()
             .bits(0, 1)
             .bits(0, 1)
             .bits(3, 2)
             .bits(1, 1)
             .bits(0, 2)
             .pad()
             .bits(1, 1)
             .bits(1, 1)
             .pad()
             .done(),
         std::nullopt},
        {"metadata, length with a zero top byte",
         BitWriter()
             .bits(0, 1)
             .bits(0, 1)
             .bits(3, 2)
             .bits(0, 1)
             .bits(2, 2)
             .bits(2, 8)
             .bits(0, 8)
             .pad()
             .byte_string("xyz")
             .bits(1, 1)
             .bits(1, 1)
             .pad()
             .done(),
         std::nullopt},
        {"metadata, longer than the input",
         BitWriter()
             .bits(0, 1)
             .bits(0, 1)
             .bits(3, 2)
             .bits(0, 1)
             .bits(1, 2)
             .bits(9, 8)
             .pad()
             .byte_string("xyz")
             .bits(1, 1)
             .bits(1, 1)
             .pad()
             .done(),
         std::nullopt},
        {"length with a zero top nibble",
         BitWriter()
             .bits(0, 1)
             .bits(0, 1)
             .nibbles(4, 5)
             .bits(1, 1)
             .pad()
             .byte_string("hello")
             .bits(1, 1)
             .bits(1, 1)
             .pad()
             .done(),
         std::nullopt},
        {"insert and copy", compressed_stream(copy_back), std::string("ababab")},
        {"overlapping copy", compressed_stream(overlapping), std::string("abbbbb")},
        {"static dictionary word", compressed_stream(dictionary), std::string("abtime")},
        {"copy past the meta-block's end", compressed_stream(copy_past_end), std::nullopt},
        {"simple code listing a symbol twice", compressed_stream(same_symbol_twice), std::nullopt},
        {"dictionary reference past the transforms", compressed_stream(past_transforms),
         std::nullopt},
        {"dictionary reference of length 2", compressed_stream(short_word), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto decoded = brotli_decompress(c.stream);
        // Where no output is expected, any successful decode is a failure; otherwise the bytes
        // must match exactly.
        if (!c.expected) {
            EXPECT_FALSE(decoded.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(decoded.has_value()) << c.name;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.expected) << c.name;
    }
}

// Mutated streams must never make the decoder crash or read out of bounds (the native build
// runs this under AddressSanitizer) nor produce more than the limit it was given.
TEST(BrotliDecoder, SurvivesMutatedStreams) {
    // A fixed seed makes every run produce the same mutations, so a failure can be reproduced.
    std::mt19937 rng(20260101);
    const std::pair<const char*, int> picks[] = {
        {"page-app.js", 11}, {"page-index.html", 5}, {"english-words", 10},
        {"utf8-mixed", 4},   {"pcm-16bit", 7},       {"repeat-pattern-60k", 2},
        {"random-32k", 0},   {"english-words", 0},   {"text-past-window", 11}};
    for (const auto& [name, quality] : picks) {
        const Bytes base = stream_of(name, quality);
        ASSERT_FALSE(base.empty()) << name;
        for (int round = 0; round < 700; ++round) {
            Bytes s = base;
            // Each round applies 1 to 4 edits: flip one bit, replace a byte, cut after a position,
            // insert a random byte, or erase one.
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                // The position is always in range, because the stream is refilled to at least one
                // byte after every edit.
                const std::size_t at = rng() % s.size();
                switch (rng() % 5) {
                case 0:
                    s[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                    break;
                case 1:
                    s[at] = static_cast<std::uint8_t>(rng());
                    break;
                case 2:
                    s.resize(at + 1);
                    break;
                case 3:
                    s.insert(s.begin() + static_cast<std::ptrdiff_t>(at),
                             static_cast<std::uint8_t>(rng()));
                    break;
                default:
                    s.erase(s.begin() + static_cast<std::ptrdiff_t>(at));
                    break;
                }
                // Only erasing from a one-byte stream can empty it, since a cut always keeps at
                // least one byte.
                if (s.empty()) {
                    s.push_back(static_cast<std::uint8_t>(rng()));
                }
            }
            // Output is capped at 1 MiB, and the assertion checks that a successful decode never
            // exceeds that cap.
            const auto decoded = brotli_decompress(s, 1u << 20);
            if (decoded) {
                ASSERT_LE(decoded->size(), 1u << 20) << name;
            }
        }
    }
    // Random bytes are almost never a stream; none of them may upset the decoder either.
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 1 to 300 bytes; only the absence of a crash is checked, not the result.
        Bytes s(1 + rng() % 300);
        for (std::uint8_t& b : s) {
            b = static_cast<std::uint8_t>(rng());
        }
        (void)brotli_decompress(s, 1u << 20);
    }
}

} // namespace
} // namespace kestrin
