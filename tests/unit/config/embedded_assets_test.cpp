// The page files carried by the program, and the table's lookup and decompression rules.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "config/embedded_assets.hpp"
#include "unit/config/file_bytes.hpp"

namespace kestrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Walks every stored entry and then looks each key up again: get must hand back bytes identical to
// the page file in the UI source folder, so a stale or altered stored file fails here. The key set
// must be exactly these three, so an extra or a missing page changes the comparison.
TEST(EmbeddedAssets, CarriesEveryPageFileAndGivesItBackUnchanged) {
    const EmbeddedAssets assets = embedded_assets();
    std::set<std::string> keys;
    for (const auto& [key, stored] : assets.iterate()) {
        keys.emplace(key);
        EXPECT_FALSE(stored.empty()) << key;
    }
    EXPECT_EQ(keys, (std::set<std::string>{"/app.css", "/app.js", "/index.html"}));
    for (const std::string& key : keys) {
        const auto bytes = assets.get(key);
        ASSERT_TRUE(bytes.has_value()) << key;
        EXPECT_TRUE(*bytes == test::file_bytes(std::string(KC_UI_DIR) + key)) << key;
    }
}

TEST(EmbeddedAssets, PageHashesHoldTheScriptsDigest) {
    const EmbeddedAssets assets = embedded_assets();
    const Bytes expected =
        test::file_bytes(std::string(KC_BROTLI_VECTORS) + "/app_js_csp_source.txt");
    const std::string source(expected.begin(), expected.end());
    // Pins the length of the expected hash source, so that a missing vector file, which reads as
    // empty, fails at once instead of being compared as an empty expectation.
    ASSERT_EQ(source.size(), 53u);
    const std::vector<CspHashSource> want = {{CspHashKind::script, source}};
    EXPECT_EQ(assets.hashes_for("/index.html"), want);
    // The script hashes apply to every page, whether or not it has inline hashes of its own.
    EXPECT_EQ(assets.hashes_for("/other.html"), want);
}

// Keys get no normalisation here, unlike request paths: any difference in case, slashes, spacing
// or suffix misses, and get agrees with contains for each.
TEST(EmbeddedAssets, LookupIsExactAndCaseSensitive) {
    const EmbeddedAssets assets = embedded_assets();
    for (const char* key : {"", "/", "app.js", "/App.js", "/app.js ", "/app.j", "/index.htm",
                            "/INDEX.HTML", "/app.js/", "//app.js"}) {
        EXPECT_FALSE(assets.contains(key)) << key;
        EXPECT_FALSE(assets.get(key).has_value()) << key;
    }
    EXPECT_TRUE(assets.contains("/app.js"));
}

// A table of this test's own: a stream that fails to decompress, or decompresses to another
// size than the build recorded, answers none like a missing key.
TEST(EmbeddedAssets, BrokenStoredStreamsAnswerNone) {
    const Bytes good =
        test::file_bytes(std::string(KC_BROTLI_VECTORS) + "/streams/tiny-text.q5w16.br");
    ASSERT_FALSE(good.empty());
    // Two broken variants of the same stream: one with its last byte dropped, one with the high
    // bit of its last byte flipped.
    Bytes cut(good.begin(), good.end() - 1);
    Bytes flipped = good;
    flipped.back() ^= 0x80;

    struct Entry {
        std::string_view key;
        const Bytes* stored;
        std::size_t plain;
    };
    const std::array<Entry, 4> entries = {{{"/good.txt", &good, 2},
                                           {"/cut.txt", &cut, 2},
                                           {"/flipped.txt", &flipped, 2},
                                           {"/wrong-size.txt", &good, 3}}};
    constexpr std::size_t kSlots = 16;
    std::array<EmbeddedFile, kSlots> slots{};
    std::uint32_t seed = 0;
    // Tries seeds from zero upward until the four keys fall into four different slots, so that no
    // entry overwrites another when the slots are filled; the loop has no bound of its own.
    for (;; ++seed) {
        std::set<std::size_t> used;
        for (const Entry& e : entries) {
            used.insert(embedded_slot(e.key, seed, kSlots));
        }
        if (used.size() == entries.size()) {
            break;
        }
    }
    for (const Entry& e : entries) {
        slots[embedded_slot(e.key, seed, kSlots)] = {e.key, *e.stored, e.plain};
    }
    const EmbeddedTable table{slots, seed, {}, {}};
    const EmbeddedAssets assets(table);

    const auto ok = assets.get("/good.txt");
    ASSERT_TRUE(ok.has_value());
    // The good stream decompresses to two bytes, matching its recorded size; the last entry reuses
    // the same stream with a recorded size of three, so only the size check can reject it.
    EXPECT_EQ(std::string(ok->begin(), ok->end()), "ab");
    for (const char* key : {"/cut.txt", "/flipped.txt", "/wrong-size.txt", "/missing.txt"}) {
        EXPECT_FALSE(assets.get(key).has_value()) << key;
    }
    EXPECT_TRUE(assets.hashes_for("/index.html").empty());
}

} // namespace
} // namespace kestrin
