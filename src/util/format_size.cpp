/*
 * Turns a byte count into readable text: the exact count below 1024, else the count divided by
 * 1024 per unit up to TB, with the number of decimals picked before printing.
 */
#include "util/format_size.hpp"

#include <array>
#include <charconv>

namespace kestrin {

std::string format_size(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    static constexpr std::array<const char*, 4> units = {"KB", "MB", "GB", "TB"};
    constexpr double step = 1.0 / 1024.0;
    double value = static_cast<double>(bytes) * step;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value *= step;
        ++unit;
    }
    // 1536 bytes gives 1.5, below 10, so "1.50 KB"; 10240 bytes gives 10.0, so "10.0 KB".
    const int decimals = value < 10.0 ? 2 : 1;
    std::array<char, 64> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                   std::chars_format::fixed, decimals);
    std::string out(buf.data(), res.ptr);
    out.push_back(' ');
    out.append(units[unit]);
    return out;
}

} // namespace kestrin
