#pragma once
// minisign keys and signatures, and their verification (Ed25519 over the BLAKE2b-512 digest of
// the file, and the global signature over the trusted comment) through libgcrypt.
//
// Both the configured key and a release's signature are carried as standard Base64 of the
// whole file that minisign writes: the public key's two lines, or the signature's four.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "updater/update_outcome.hpp"

namespace kestrin {

// The longest trusted comment accepted. libgcrypt's S-expression code breaks (and aborts the
// process) on values much above 64 KiB, so a comment is measured before it is handed over;
// a release's comment is a line of a few dozen bytes.
inline constexpr std::size_t kMaxTrustedComment = 1024;

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
    std::array<std::uint8_t, 2> algorithm{}; // "ED" (prehashed) or "Ed" (legacy)
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment; // the text after "trusted comment: ", without the line end
    std::array<std::uint8_t, 64> global_signature{};
};

// The public-key file in Base64: two lines, the first an untrusted comment, the second the
// Base64 of "Ed", the key id and the 32-byte key. Error: kUpdateKeyInvalid.
[[nodiscard]] Outcome<MinisignKey> parse_minisign_key(std::string_view base64_file);

// The signature file in Base64: four lines (CRLF tolerated, one final line end optional):
// "untrusted comment: ...", the Base64 of the algorithm, key id and signature (74 bytes),
// "trusted comment: ..." and the Base64 of the global signature (64 bytes). Errors:
// kSignatureMalformed, or kSignatureCommentTooLong for a comment over kMaxTrustedComment.
[[nodiscard]] Outcome<MinisignSignature> parse_minisign_signature(std::string_view base64_file);

// What can be checked before the file is there: the algorithm is the prehashed "ED" (legacy
// "Ed" is refused), the key id is the key's, the global signature over the trusted comment is
// valid, and the comment names exactly one "version:" token whose rest equals `version`.
// None when all holds, else the failure's text.
[[nodiscard]] std::optional<std::string> check_release_signature(const MinisignKey& key,
                                                                 const MinisignSignature& sig,
                                                                 std::string_view version);

// The file's signature: Ed25519 over the BLAKE2b-512 digest of the bytes, with the key. None
// when valid, else kDownloadBadSignature (or kCryptoUnavailable).
[[nodiscard]] std::optional<std::string>
verify_release_file(const MinisignKey& key, const MinisignSignature& sig, std::string_view bytes);

} // namespace kestrin
