// Reading a clipboard file list from its block's bytes: every offset and name checked against
// the block's size (run under the sanitizers, which catch any read past it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shellx/drop_list.hpp"

namespace kestrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores value little-endian, low byte first: 0x00000102 at offset 0 becomes the bytes 02 01 00
// 00.
void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A block: the header with its offset and wide flag, then the name bytes as given.
Bytes block(std::uint32_t offset, bool wide, const Bytes& names) {
    // Zero-filled, so every header field other than the offset at byte 0 and the wide flag at byte
    // 16 is zero; the name bytes always start right at DROP_HEADER_SIZE, whatever the offset says.
    Bytes bytes(DROP_HEADER_SIZE + names.size(), 0);
    put_u32(bytes, 0, offset);
    put_u32(bytes, 16, wide ? 1 : 0);
    std::copy(names.begin(), names.end(), bytes.begin() + DROP_HEADER_SIZE);
    return bytes;
}

// Each UTF-16 unit becomes two bytes, low first; U+1F600 is already two surrogate units in the
// u16string, so it yields four bytes.
Bytes wide(const std::u16string& names) {
    Bytes bytes;
    for (const char16_t unit : names) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

Bytes narrow(const std::string& names) {
    return {names.begin(), names.end()};
}

TEST(DropList, ReadsOnlyWhatLiesInsideTheBlock) {
    using namespace std::string_literals;
    const std::uint32_t header = DROP_HEADER_SIZE;
    // Each name carries its own NUL; the list's closing NUL is appended per case, so two alone
    // lacks the end of the list.
    const std::u16string two = u"C:\\a.txt\0C:\\\u00e9\U0001F600\0"s;
    const std::vector<std::u16string> two_names{u"C:\\a.txt", u"C:\\\u00e9\U0001F600"};
    const struct {
        const char* name;
        Bytes bytes;
        std::optional<std::vector<std::u16string>> names; // none: refused
    } cases[] = {
        {"a well-formed list", block(header, true, wide(two + u'\0')), two_names},
        {"names after the list's end are not read",
         block(header, true, wide(two + u'\0' + u"C:\\later\0\0"s)), two_names},
        {"an empty list", block(header, true, wide(u"\0\0"s)), std::vector<std::u16string>{}},
        {"an empty list ended by one NUL", block(header, true, wide(u"\0"s)),
         std::vector<std::u16string>{}},
        {"names at an odd offset, after a gap",
         [&] {
             Bytes names = wide(two + u'\0');
             // Three filler bytes ahead of the names move them to header + 3, an odd offset, so
             // the reader must neither require alignment nor take names from the gap.
             names.insert(names.begin(), 3, 'x');
             return block(header + 3, true, names);
         }(),
         two_names},
        {"no bytes at all", Bytes{}, std::nullopt},
        {"shorter than the header", Bytes(DROP_HEADER_SIZE - 1, 0), std::nullopt},
        {"the header alone", block(header, true, {}), std::nullopt},
        {"offset zero", block(0, true, wide(two + u'\0')), std::nullopt},
        {"offset inside the header", block(header - 1, true, wide(two + u'\0')), std::nullopt},
        {"offset at the block's end",
         block(header + static_cast<std::uint32_t>(wide(two + u'\0').size()), true,
               wide(two + u'\0')),
         std::nullopt},
        {"offset far past the end", block(0xFFFFFFFFU, true, wide(two + u'\0')), std::nullopt},
        {"no terminator", block(header, true, wide(u"C:\\a.txt")), std::nullopt},
        {"a single NUL at the very end", block(header, true, wide(two)), std::nullopt},
        {"half a NUL at the very end",
         [&] {
             Bytes names = wide(two);
             // A lone zero byte after the last name is half a UTF-16 NUL, so the list still has no
             // end that fits inside the block.
             names.push_back(0);
             return block(header, true, names);
         }(),
         std::nullopt},
    };
    // A refused case must give nullopt; an accepted one must report wide names only, with the
    // narrow list left empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DropListNames> names = read_drop_list(c.bytes);
        if (!c.names) {
            EXPECT_EQ(names, std::nullopt);
            continue;
        }
        ASSERT_TRUE(names.has_value());
        EXPECT_TRUE(names->wide);
        EXPECT_EQ(names->wide_names, *c.names);
        EXPECT_TRUE(names->narrow_names.empty());
    }
}

TEST(DropList, NarrowNamesAreTheirBytes) {
    using namespace std::string_literals;
    const std::uint32_t header = DROP_HEADER_SIZE;
    // Narrow names are kept as their raw bytes: \xe9 stays one byte and is not converted.
    const std::optional<DropListNames> names =
        read_drop_list(block(header, false, narrow("C:\\a.txt\0C:\\\xe9t\xe9\0\0"s)));
    ASSERT_TRUE(names.has_value());
    EXPECT_FALSE(names->wide);
    EXPECT_EQ(names->narrow_names, (std::vector<std::string>{"C:\\a.txt", "C:\\\xe9t\xe9"}));
    EXPECT_TRUE(names->wide_names.empty());

    // Each name's own NUL is there, but the list's closing NUL is not, so the block is refused.
    EXPECT_EQ(read_drop_list(block(header, false, narrow("C:\\a.txt\0"s))), std::nullopt)
        << "a single NUL at the very end";
    EXPECT_EQ(read_drop_list(block(header, false, narrow("C:\\a.txt"s))), std::nullopt)
        << "no terminator";
    // header - 4 puts the offset inside the header, which is refused for narrow blocks as for wide
    // ones.
    EXPECT_EQ(read_drop_list(block(header - 4, false, narrow("C:\\a.txt\0\0"s))), std::nullopt)
        << "offset inside the header";
}

TEST(DropList, AHugeBlockOfNamesWithoutItsEndIsRefused) {
    const std::uint32_t header = DROP_HEADER_SIZE;
    std::u16string many;
    // Each name is 8 + 90 = 98 units plus its NUL, so 20000 names come to 1,980,000 units, or
    // 3,960,000 name bytes.
    for (int i = 0; i < 20000; ++i) {
        many += u"C:\\data\\" + std::u16string(90, u'n');
        many += u'\0';
    }
    const std::optional<DropListNames> whole =
        read_drop_list(block(header, true, wide(many + u'\0')));
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->wide_names.size(), 20000U);
    // Without the closing NUL the reader must scan to the block's last byte and give up there,
    // however large the block is.
    EXPECT_EQ(read_drop_list(block(header, true, wide(many))), std::nullopt);
}

} // namespace
} // namespace kestrin
