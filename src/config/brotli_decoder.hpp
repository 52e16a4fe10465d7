#pragma once
// Decoder of the Brotli compressed data format (RFC 7932), used to unpack the page files that
// the executable carries. It decodes a whole stream at once and answers none for any stream
// that is not a complete, valid Brotli stream: truncated, corrupt, followed by stray bytes,
// or larger than the caller's limit. It never reads outside the input it is given.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrin {

inline constexpr std::size_t kBrotliDefaultOutputLimit = std::size_t{256} << 20;

[[nodiscard]] std::optional<std::vector<std::uint8_t>>
brotli_decompress(std::span<const std::uint8_t> stream,
                  std::size_t max_output = kBrotliDefaultOutputLimit);

} // namespace kestrin
