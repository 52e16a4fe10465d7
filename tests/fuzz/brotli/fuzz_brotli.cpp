// Fuzz target: our Brotli decoder must never crash or read out of bounds, and must agree with
// Debian's reference decoder on every input that either of them decodes completely.
#include <brotli/decode.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "config/brotli_decoder.hpp"

namespace {

constexpr std::size_t kLimit = 1u << 20;

// The reference decoder's output when the input is exactly one whole stream, else false.
bool reference_decode(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    std::size_t in_left = size;
    const std::uint8_t* in = data;
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t buf[4096];
        std::size_t out_left = sizeof buf;
        std::uint8_t* next = buf;
        r = BrotliDecoderDecompressStream(s, &in_left, &in, &out_left, &next, nullptr);
        out.insert(out.end(), buf, next);
        if (out.size() > kLimit) {
            break;
        }
    }
    BrotliDecoderDestroyInstance(s);
    return r == BROTLI_DECODER_RESULT_SUCCESS && in_left == 0 && out.size() <= kLimit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto ours = kestrin::brotli_decompress(std::span(data, size), kLimit);
    std::vector<std::uint8_t> theirs;
    const bool ref_ok = reference_decode(data, size, theirs);
    if (ours && !ref_ok) {
        std::fprintf(stderr, "ours decoded %zu bytes, the reference refused\n", ours->size());
        std::abort();
    }
    if (ref_ok && !ours) {
        std::fprintf(stderr, "the reference decoded %zu bytes, ours refused\n", theirs.size());
        std::abort();
    }
    if (ours && *ours != theirs) {
        std::fprintf(stderr, "outputs differ\n");
        std::abort();
    }
    return 0;
}
