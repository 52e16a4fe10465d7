/*
 * Parses minisign public-key and signature files, each carried as Base64 of the whole file, and
 * verifies them with libgcrypt's Ed25519. Both parsers decode the outer Base64, split the text
 * into lines, decode the inner Base64 lines and copy fixed byte ranges into arrays. Nothing is
 * checked cryptographically while parsing. check_release_signature runs before the download and
 * judges the algorithm, the key id, the global signature and the version token.
 * verify_release_file runs on the downloaded bytes and checks the signature over their BLAKE2b-512
 * digest. Both reach libgcrypt only through ed25519_verify, which caps the message length and
 * initialises the library once through crypto_ready.
 */
#include "updater/minisign.hpp"

#include <gcrypt.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "updater/base64.hpp"
#include "updater/update_texts.hpp"

namespace kestrin {

namespace {

// Compared byte for byte with MinisignSignature::algorithm: the prehashed tag is the only one
// either check accepts.
constexpr std::array<std::uint8_t, 2> kPrehashed = {'E', 'D'};
// Recognised only so that check_release_signature can refuse it with its own text rather than as
// malformed.
constexpr std::array<std::uint8_t, 2> kLegacy = {'E', 'd'};
// The messages handed to Ed25519 here: a 64-byte digest, or a 64-byte signature followed by
// a trusted comment. Anything longer never reaches libgcrypt.
constexpr std::size_t kMaxSignedMessage = 64 + kMaxTrustedComment;

// call_once makes the library's setup run exactly once, even when several threads verify at the
// same time. When the version check fails, ready stays false, the setup is never retried, and
// every caller reports kCryptoUnavailable.
bool crypto_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        // Must be the first call into the library. Only verification happens here, with
        // public data, so no secure memory is needed.
        if (gcry_check_version("1.9.0") == nullptr) {
            return;
        }
        // Both control calls have to come after gcry_check_version and before anything else is
        // asked of the library. Secure memory is switched off before initialisation is declared
        // finished.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        ready = true;
    });
    return ready;
}

// Lets each S-expression built below be released on every return path, including the early ones.
struct SexpDeleter {
    void operator()(gcry_sexp_t s) const noexcept { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpDeleter>;

// Keeps a refused signature apart from a library that could not be used, so callers can answer
// with different texts.
enum class Verdict : std::uint8_t { valid, invalid, unavailable };

// Builds the key, signature and data S-expressions and asks gcry_pk_verify. The 64-byte signature
// is split into r (its first 32 bytes) and s (its last 32 bytes). The message is whatever Ed25519
// signed: a 64-byte digest, or a signature followed by a comment.
Verdict ed25519_verify(const std::array<std::uint8_t, 32>& public_key,
                       const std::array<std::uint8_t, 64>& signature, std::string_view message) {
    // The length is checked before the library is touched. The largest message allowed is 64 +
    // 1024 = 1088 bytes, and anything longer is a refusal, not an unavailability.
    if (message.size() > kMaxSignedMessage) {
        return Verdict::invalid;
    }
    if (!crypto_ready()) {
        return Verdict::unavailable;
    }
    // raw is reused as the output of all three builds. Each result is wrapped in a Sexp at once,
    // so a later failed build still releases the earlier ones.
    gcry_sexp_t raw = nullptr;
    if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(public_key.size()), public_key.data()) != 0) {
        return Verdict::unavailable;
    }
    const Sexp key(raw);
    if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32) != 0) {
        return Verdict::unavailable;
    }
    const Sexp sig(raw);
    if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0) {
        return Verdict::unavailable;
    }
    const Sexp data(raw);
    // A bad signature and a malformed one (a point off the curve) are both a refusal.
    return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0 ? Verdict::valid
                                                                 : Verdict::invalid;
}

// The lines of a decoded minisign file: split at LF, a CR before the LF dropped, one final
// line end allowed. None when a line holds a stray CR.
std::optional<std::vector<std::string_view>> split_lines(std::string_view text) {
    // One final LF is dropped first. "a\nb\n" then gives two lines, not a third empty one, while
    // "a\n\n" keeps an empty second line. An empty text gives one empty line.
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    std::vector<std::string_view> lines;
    for (;;) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // Only a CR directly before the line end is dropped, and that includes a CR at the end of
        // the last line when it has no LF.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Any other CR left in the line rejects the whole file.
        if (line.find('\r') != std::string_view::npos) {
            return std::nullopt;
        }
        lines.push_back(line);
        if (lf == std::string_view::npos) {
            return lines;
        }
        text.remove_prefix(lf + 1);
    }
}

// Copies exactly N bytes. Every caller passes a substring of length N taken from a decoded string
// whose size was already checked (42, 74 or 64), so enough bytes are always there.
template <std::size_t N> void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
    std::memcpy(out.data(), from.data(), N);
}

} // namespace

// Decodes the Base64 twice: first the whole file, then its second line. The inner 42 bytes are a
// 2-byte tag, an 8-byte key id and a 32-byte key. Every failure gives the same kUpdateKeyInvalid
// text.
Outcome<MinisignKey> parse_minisign_key(std::string_view base64_file) {
    const auto failure = [] {
        return Outcome<MinisignKey>::failure(std::string(kUpdateKeyInvalid));
    };
    const std::optional<std::string> file = base64_decode(base64_file);
    if (!file) {
        return failure();
    }
    const auto lines = split_lines(*file);
    // Requires exactly two lines. The key's first line needs no space after the colon, unlike a
    // signature's.
    if (!lines || lines->size() != 2 || !(*lines)[0].starts_with("untrusted comment:")) {
        return failure();
    }
    const std::optional<std::string> raw = base64_decode((*lines)[1]);
    if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") {
        return failure();
    }
    MinisignKey key;
    copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
    copy_bytes(key.public_key, std::string_view(*raw).substr(10, 32));
    return Outcome<MinisignKey>::success(key);
}

// The inner 74 bytes are a 2-byte algorithm, an 8-byte key id and a 64-byte signature. The
// algorithm is copied unjudged here; check_release_signature and verify_release_file decide on it.
Outcome<MinisignSignature> parse_minisign_signature(std::string_view base64_file) {
    const auto failure = [](std::string_view text) {
        return Outcome<MinisignSignature>::failure(std::string(text));
    };
    const std::optional<std::string> file = base64_decode(base64_file);
    if (!file) {
        return failure(kSignatureMalformed);
    }
    const auto lines = split_lines(*file);
    constexpr std::string_view kUntrusted = "untrusted comment: ";
    constexpr std::string_view kTrusted = "trusted comment: ";
    if (!lines || lines->size() != 4 || !(*lines)[0].starts_with(kUntrusted) ||
        !(*lines)[2].starts_with(kTrusted)) {
        return failure(kSignatureMalformed);
    }
    // The comment is everything after the prefix, including leading and trailing blanks. It is
    // never trimmed, because the global signature covers these exact bytes.
    const std::string_view comment = (*lines)[2].substr(kTrusted.size());
    // Measured before any Base64 is decoded, so an oversized comment reports its own text even
    // when other lines are also bad.
    if (comment.size() > kMaxTrustedComment) {
        return failure(kSignatureCommentTooLong);
    }
    const std::optional<std::string> sig = base64_decode((*lines)[1]);
    const std::optional<std::string> global = base64_decode((*lines)[3]);
    if (!sig || sig->size() != 74 || !global || global->size() != 64) {
        return failure(kSignatureMalformed);
    }
    MinisignSignature out;
    copy_bytes(out.algorithm, std::string_view(*sig).substr(0, 2));
    copy_bytes(out.key_id, std::string_view(*sig).substr(2, 8));
    copy_bytes(out.signature, std::string_view(*sig).substr(10, 64));
    out.trusted_comment = std::string(comment);
    copy_bytes(out.global_signature, *global);
    return Outcome<MinisignSignature>::success(std::move(out));
}

// Checks run in this order: legacy algorithm, unknown algorithm, key id, comment length, global
// signature, and only then the version token. Each check returns the first failure's text.
std::optional<std::string> check_release_signature(const MinisignKey& key,
                                                   const MinisignSignature& sig,
                                                   std::string_view version) {
    if (sig.algorithm == kLegacy) {
        return std::string(kSignatureLegacy);
    }
    if (sig.algorithm != kPrehashed) {
        return std::string(kSignatureMalformed);
    }
    if (sig.key_id != key.key_id) {
        return std::string(kSignatureOtherKey);
    }
    // Repeated here so that a MinisignSignature filled in without the parser still never sends
    // ed25519_verify more than it accepts.
    if (sig.trusted_comment.size() > kMaxTrustedComment) {
        return std::string(kSignatureCommentTooLong);
    }
    // The global signature covers the 64 file-signature bytes followed by the comment bytes. A
    // valid comment is therefore tied to that particular file signature.
    std::string message(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
    message += sig.trusted_comment;
    // A global signature that fails to verify is answered with the same text as a wrong version.
    switch (ed25519_verify(key.public_key, sig.global_signature, message)) {
    case Verdict::valid:
        break;
    case Verdict::invalid:
        return std::string(kSignatureVersionMismatch);
    case Verdict::unavailable:
        return std::string(kCryptoUnavailable);
    }
    // The signed comment binds the file to one version, so an old signed installer cannot be
    // offered under a newer number.
    std::size_t found = 0;
    bool matches = false;
    std::string_view rest = sig.trusted_comment;
    // Splits the comment into tokens at spaces and tabs. For "timestamp:1 version:1.2.0" and
    // version "1.2.0", found is 1 and matches is true. Two "version:" tokens give found 2, which
    // is refused even when both match. "version: 1.2.0" yields the token "version:" with an empty
    // rest, which is a mismatch.
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        // find_first_of gives npos for the last token; min turns that into the rest's length.
        const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
        const std::string_view token = rest.substr(0, end);
        if (token.starts_with("version:")) {
            ++found;
            matches = token.substr(8) == version;
        }
        rest.remove_prefix(end);
    }
    if (found != 1 || !matches) {
        return std::string(kSignatureVersionMismatch);
    }
    return std::nullopt;
}

// Checks the algorithm and key id again rather than relying on check_release_signature having run,
// so a legacy signature also fails here, as kDownloadBadSignature.
std::optional<std::string> verify_release_file(const MinisignKey& key, const MinisignSignature& sig,
                                               std::string_view bytes) {
    if (sig.algorithm != kPrehashed || sig.key_id != key.key_id) {
        return std::string(kDownloadBadSignature);
    }
    // The library must be set up before gcry_md_hash_buffer, not only before verification.
    if (!crypto_ready()) {
        return std::string(kCryptoUnavailable);
    }
    // The 64-byte BLAKE2b-512 digest of the whole file, not the file itself, is the message the
    // signature was made over.
    std::array<std::uint8_t, 64> digest{};
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), bytes.data(), bytes.size());
    switch (ed25519_verify(
        key.public_key, sig.signature,
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()))) {
    case Verdict::valid:
        return std::nullopt;
    case Verdict::invalid:
        return std::string(kDownloadBadSignature);
    case Verdict::unavailable:
        break;
    }
    // Reached only from Verdict::unavailable.
    return std::string(kCryptoUnavailable);
}

} // namespace kestrin
