/*
 * Looks up embedded page files in the generated table by hashing a key to exactly one slot and
 * comparing that slot's key, so a key not in the table lands on an empty slot or another key's and
 * is rejected. get decompresses the found stream with the build's plain size as its limit, iterate
 * lists occupied slots without decompressing, and hashes_for joins the shared script hashes with
 * the page's own.
 */
#include "config/embedded_assets.hpp"

#include "config/brotli_decoder.hpp"

namespace kestrin {

std::size_t embedded_slot(std::string_view key, std::uint32_t seed,
                          std::size_t slot_count) noexcept {
    std::uint32_t h = 2166136261u ^ seed; // FNV-1a, the same as the table generator's
    for (const char c : key) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    // The mask stands in for a modulo only because the slot count is a power of two: with 8 slots
    // the low three bits of the hash pick the slot.
    return static_cast<std::size_t>(h) & (slot_count - 1);
}

const EmbeddedFile* EmbeddedAssets::find(std::string_view key) const noexcept {
    if (table_->slots.empty() || key.empty()) {
        return nullptr;
    }
    const EmbeddedFile& slot =
        table_->slots[embedded_slot(key, table_->seed, table_->slots.size())];
    // One probe and no chain: a perfect hash places each key alone in its slot.
    return slot.key == key ? &slot : nullptr;
}

bool EmbeddedAssets::contains(std::string_view key) const noexcept {
    return find(key) != nullptr;
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const {
    const EmbeddedFile* file = find(key);
    if (file == nullptr) {
        return std::nullopt;
    }
    // The plain size is known from the build; a stream that decodes to anything else is corrupt.
    auto bytes = brotli_decompress(file->stored, file->plain_size);
    // The limit already turns away longer output, so this check catches a stream that ends short
    // of the plain size.
    if (!bytes || bytes->size() != file->plain_size) {
        return std::nullopt;
    }
    return bytes;
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>
EmbeddedAssets::iterate() const {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> all;
    for (const EmbeddedFile& slot : table_->slots) {
        if (!slot.key.empty()) {
            all.emplace_back(slot.key, slot.stored);
        }
    }
    return all;
}

std::vector<CspHashSource> EmbeddedAssets::hashes_for(std::string_view html_key) const {
    std::vector<CspHashSource> all(table_->script_hashes.begin(), table_->script_hashes.end());
    // Every entry with this key is appended in table order, after the shared hashes.
    for (const PageHashes& page : table_->page_hashes) {
        if (page.key == html_key) {
            all.insert(all.end(), page.hashes.begin(), page.hashes.end());
        }
    }
    return all;
}

} // namespace kestrin
