#pragma once
// The page files that the executable carries: a constant table of Brotli streams keyed by the
// file's path in the page folder ("/index.html", "/app.js", "/app.css"), with the
// content-security hash sources that the page's policy needs. The table is generated at build
// time (tools/embed_pages.py) as a perfect hash over the keys.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrin {

enum class CspHashKind : std::uint8_t { script, style };

// One hash source of the policy, written "'sha256-<Base64 digest>'".
struct CspHashSource {
    CspHashKind kind = CspHashKind::script;
    std::string_view source;

    friend bool operator==(const CspHashSource&, const CspHashSource&) = default;
};

// One slot of the table; an empty key marks an unused slot.
struct EmbeddedFile {
    std::string_view key;
    std::span<const std::uint8_t> stored; // Brotli stream
    std::size_t plain_size = 0;
};

// The hash sources of the inline script and style elements of one HTML file.
struct PageHashes {
    std::string_view key;
    std::span<const CspHashSource> hashes;
};

struct EmbeddedTable {
    std::span<const EmbeddedFile> slots; // a power of two of them
    std::uint32_t seed = 0;
    std::span<const CspHashSource> script_hashes; // valid for every page
    std::span<const PageHashes> page_hashes;
};

// The slot that a key hashes to in a table with this seed and slot count (a power of two).
[[nodiscard]] std::size_t embedded_slot(std::string_view key, std::uint32_t seed,
                                        std::size_t slot_count) noexcept;

class EmbeddedAssets {
public:
    explicit EmbeddedAssets(const EmbeddedTable& table) noexcept : table_(&table) {}

    // Called once by the host when the application starts; nothing to prepare.
    void setup() const noexcept {}

    // The file's bytes, decompressed anew into a fresh buffer on every call; none when the key
    // is not in the table (exact, case-sensitive) or its stream does not decompress.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    [[nodiscard]] bool contains(std::string_view key) const noexcept;

    // Every (key, stored Brotli stream) pair of the table.
    [[nodiscard]] std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>
    iterate() const;

    // The script hashes valid for every page, then the inline hashes of this HTML file.
    [[nodiscard]] std::vector<CspHashSource> hashes_for(std::string_view html_key) const;

private:
    [[nodiscard]] const EmbeddedFile* find(std::string_view key) const noexcept;

    const EmbeddedTable* table_;
};

// The table of this build (generated).
[[nodiscard]] const EmbeddedTable& embedded_page_table() noexcept;

// The page files of this build.
[[nodiscard]] inline EmbeddedAssets embedded_assets() noexcept {
    return EmbeddedAssets(embedded_page_table());
}

} // namespace kestrin
