#pragma once
#include <cstdint>
#include <string>

namespace kestrin {

// A byte count for people: "1023 B", "1.00 KB", "10.0 KB", "1024.0 KB", ... "TB" at most.
// Units and decimals are chosen before rounding; the decimals round the double's exact value,
// ties to even.
[[nodiscard]] std::string format_size(std::uint64_t bytes);

} // namespace kestrin
