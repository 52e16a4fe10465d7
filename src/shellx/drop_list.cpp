#include "shellx/drop_list.hpp"

#include <utility>

namespace kestrin {

namespace {

constexpr std::size_t FILES_OFFSET_AT = 0;
constexpr std::size_t WIDE_FLAG_AT = 16;

std::uint32_t read_u32(std::span<const std::uint8_t> block, std::size_t at) {
    return static_cast<std::uint32_t>(block[at]) | static_cast<std::uint32_t>(block[at + 1]) << 8 |
           static_cast<std::uint32_t>(block[at + 2]) << 16 |
           static_cast<std::uint32_t>(block[at + 3]) << 24;
}

// Splits `count` units (unit_at(i) reads one) at their NULs until an empty name, the end of the
// list; false when that end is not among them.
template <typename Name, typename UnitAt>
bool split_names(std::size_t count, UnitAt unit_at, std::vector<Name>& names) {
    Name name;
    for (std::size_t i = 0; i < count; ++i) {
        const auto unit = unit_at(i);
        if (unit != 0) {
            name.push_back(static_cast<typename Name::value_type>(unit));
            continue;
        }
        if (name.empty()) {
            return true;
        }
        names.push_back(std::move(name));
        name.clear();
    }
    return false;
}

} // namespace

std::optional<DropListNames> read_drop_list(std::span<const std::uint8_t> block) {
    if (block.size() < DROP_HEADER_SIZE) {
        return std::nullopt;
    }
    const std::uint32_t offset = read_u32(block, FILES_OFFSET_AT);
    if (offset < DROP_HEADER_SIZE || offset >= block.size()) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> list = block.subspan(offset);
    DropListNames names;
    names.wide = read_u32(block, WIDE_FLAG_AT) != 0;
    bool ended = false;
    if (names.wide) {
        // Units are read byte by byte, so the offset need not be even; a last odd byte cannot
        // hold the end of the list.
        ended = split_names(
            list.size() / 2,
            [list](std::size_t i) {
                return static_cast<char16_t>(list[2 * i] | list[2 * i + 1] << 8);
            },
            names.wide_names);
    } else {
        ended = split_names(
            list.size(), [list](std::size_t i) { return list[i]; }, names.narrow_names);
    }
    if (!ended) {
        return std::nullopt;
    }
    return names;
}

} // namespace kestrin
