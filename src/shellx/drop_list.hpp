#pragma once
// The file names of a clipboard file list (a CF_HDROP block), read from the block's bytes alone.
// Any program can put such a block on the clipboard, so nothing in it is trusted: the header,
// the offset of the names, every name and the empty name that ends the list must lie inside the
// block, or the list is refused as a whole. Portable (no Windows header), so it is also tested
// natively, under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrin {

// The header that starts the block (DROPFILES): the offset of the names from the block's start
// (32 bits), the drop point (two 32-bit values), the non-client flag and the wide flag (32 bits
// each), all little-endian.
inline constexpr std::size_t DROP_HEADER_SIZE = 20;

struct DropListNames {
    bool wide = true;
    std::vector<std::u16string> wide_names; // when wide: UTF-16 units
    std::vector<std::string> narrow_names;  // when narrow: bytes in the system's ANSI code page
};

// The names in block order, up to the first empty name (the end of the list). None when the
// block is too short for its header, the offset points into the header or past the block, or a
// name or the list's end runs past the block.
[[nodiscard]] std::optional<DropListNames> read_drop_list(std::span<const std::uint8_t> block);

} // namespace kestrin
