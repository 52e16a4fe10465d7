// minisign keys and signatures made by Debian's minisign at build time, verified through
// libgcrypt: each case a signature text (as made, or with one part changed) and the answer the
// updater must give, before the download (key id, global signature, version binding) and
// after it (the file's signature).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "minisign_fixtures.hpp"
#include "updater/base64.hpp"
#include "updater/minisign.hpp"
#include "updater/update_texts.hpp"

namespace kestrin {
namespace {

namespace fx = test::minisign_fixtures;

std::string payload() {
    // The optional is dereferenced unchecked, so the fixture must be valid Base64.
    return *base64_decode(fx::kPayload);
}

// The large signed payload, made by the same rule as in make_minisign_fixtures.py.
std::string large_payload() {
    std::string bytes(fx::kLargePayloadSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Byte i is ((i*131) ^ (i >> 11)) & 0xFF. Byte 1 is 131 (0x83), and byte 2048 is 0 ^ 1 =
        // 1, because the shifted term changes the pattern every 2048 bytes.
        bytes[i] = static_cast<char>(((i * 131) ^ (i >> 11)) & 0xFF);
    }
    return bytes;
}

std::string with_byte_flipped(std::string bytes, std::size_t at) {
    // XOR with 0x40 always changes the byte, so the result never equals the input.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    return bytes;
}

// The lines of a minisign file given in Base64, without their line ends.
std::vector<std::string> lines_of(std::string_view b64) {
    const std::string file = *base64_decode(b64);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each LF ends a line and is dropped, while a CR before it stays in the line; an empty file
    // gives no lines.
    while (start < file.size()) {
        const std::size_t lf = file.find('\n', start);
        lines.push_back(file.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}

// Each line is followed by end, LF by default and CRLF in the line-end case. The joined text is
// encoded again as Base64, so the result has the same form as the fixtures.
std::string file_of(const std::vector<std::string>& lines, std::string_view end = "\n") {
    std::string file;
    for (const std::string& line : lines) {
        file += line;
        file += end;
    }
    return base64_encode(file);
}

// The signature with one bit of the bytes behind one Base64 line flipped.
std::string flipped(std::string_view sig, std::size_t line, std::size_t byte) {
    std::vector<std::string> lines = lines_of(sig);
    std::string bytes = *base64_decode(lines[line]);
    bytes[byte] = static_cast<char>(bytes[byte] ^ 0x01);
    lines[line] = base64_encode(bytes);
    return file_of(lines);
}

std::string with_comment(std::string_view sig, const std::string& comment) {
    std::vector<std::string> lines = lines_of(sig);
    lines[2] = "trusted comment: " + comment;
    return file_of(lines);
}

MinisignKey key_a() {
    Outcome<MinisignKey> key = parse_minisign_key(fx::kKeyA);
    // EXPECT instead of ASSERT lets the helper return a value. A failed parse yields an empty key,
    // so later checks fail instead of crashing.
    EXPECT_TRUE(key) << key.error;
    return key.value.value_or(MinisignKey{});
}

TEST(MinisignKey, ParsesTheWholePublicKeyFileInBase64) {
    EXPECT_TRUE(parse_minisign_key(fx::kKeyA));
    EXPECT_TRUE(parse_minisign_key(fx::kKeyB));

    // The program's own key: its comment names the key id as a little-endian number.
    Outcome<MinisignKey> product = parse_minisign_key(kUpdatePublicKey);
    ASSERT_TRUE(product) << product.error;
    const std::array<std::uint8_t, 8> id = {0x2A, 0x6D, 0x23, 0xE6, 0xB8, 0x4D, 0x36, 0x89};
    EXPECT_EQ(product.value->key_id, id);

    // The decoded key line is the 2-byte "Ed", an 8-byte key id and a 32-byte public key, 42 bytes
    // in all, so the 41-byte case is one byte short.
    const std::vector<std::string> lines = lines_of(fx::kKeyA);
    const std::string raw = *base64_decode(lines[1]);
    const std::string refused[] = {
        "not base64!",
        base64_encode(lines[1] + "\n"),                           // one line only
        file_of({lines[0], lines[1], lines[1]}),                  // three lines
        file_of({"comment: x", lines[1]}),                        // not an untrusted comment
        file_of({lines[0], base64_encode(raw.substr(0, 41))}),    // 41 bytes
        file_of({lines[0], base64_encode("ED" + raw.substr(2))}), // not "Ed"
        std::string(fx::kKeyA).substr(4),
    };
    // Every refusal gives the same kUpdateKeyInvalid, whichever part is wrong.
    for (const std::string& text : refused) {
        const Outcome<MinisignKey> key = parse_minisign_key(text);
        EXPECT_FALSE(key) << text;
        EXPECT_EQ(key.error, kUpdateKeyInvalid);
    }
}

TEST(MinisignSignature, EveryChangeIsRefusedWithItsOwnAnswer) {
    const MinisignKey key = key_a();
    const std::string file = payload();
    // Flipping byte 1500 needs a payload of at least 1501 bytes.
    const std::string changed_file = with_byte_flipped(file, 1500);
    // Over 1 MiB, changed far past the first 64 KiB: the whole download must be hashed.
    const std::string large = large_payload();

    // Each case runs through three stages in order: parsing, the pre-download check against the
    // offered version, and the check of the downloaded bytes.
    struct Case {
        const char* label;
        std::string signature;
        std::string version;
        std::string bytes;
        std::string parse_error; // empty: parses
        std::string check_error; // empty: checks out before the download
        std::string file_error;  // empty: the file's signature is valid
    };
    // The expected answers are held as strings so they compare directly with the outcomes.
    const std::string bad_file(kDownloadBadSignature);
    const std::string mismatch(kSignatureVersionMismatch);
    // A flipped global signature fails only the pre-download check, because the file signature is
    // untouched. A pre-release offered as 1.2.0-rc.1 passes against the signature whose version
    // only starts with 1.2.0, so versions must match as whole tokens. A comment of exactly
    // kMaxTrustedComment bytes parses but then fails the global signature, while one more byte is
    // refused at parsing.
    const Case cases[] = {
        {"valid", std::string(fx::kSigValid), "1.2.0", file, "", "", ""},
        {"CRLF line ends", file_of(lines_of(fx::kSigValid), "\r\n"), "1.2.0", file, "", "", ""},
        {"no final line end",
         base64_encode(
             base64_decode(fx::kSigValid)->substr(0, base64_decode(fx::kSigValid)->size() - 1)),
         "1.2.0", file, "", "", ""},
        {"flipped byte in the file", std::string(fx::kSigValid), "1.2.0", changed_file, "", "",
         bad_file},
        {"file over 1 MiB", std::string(fx::kSigLarge), "1.2.0", large, "", "", ""},
        {"file over 1 MiB, one byte changed in the middle", std::string(fx::kSigLarge), "1.2.0",
         with_byte_flipped(large, large.size() / 2), "", "", bad_file},
        {"file over 1 MiB, one byte changed near the end", std::string(fx::kSigLarge), "1.2.0",
         with_byte_flipped(large, large.size() - 10), "", "", bad_file},
        {"another key", std::string(fx::kSigOtherKey), "1.2.0", file, "",
         std::string(kSignatureOtherKey), bad_file},
        {"legacy Ed", std::string(fx::kSigLegacy), "1.2.0", file, "", std::string(kSignatureLegacy),
         bad_file},
        {"flipped key id", flipped(fx::kSigValid, 1, 4), "1.2.0", file, "",
         std::string(kSignatureOtherKey), bad_file},
        // The global signature covers the signature bytes as well as the comment.
        {"flipped signature byte", flipped(fx::kSigValid, 1, 40), "1.2.0", file, "", mismatch,
         bad_file},
        {"flipped global signature", flipped(fx::kSigValid, 3, 10), "1.2.0", file, "", mismatch,
         ""},
        {"comment edited to a newer version",
         with_comment(fx::kSigValid, "version:9.9.9 platform:windows-x86_64"), "9.9.9", file, "",
         mismatch, ""},
        {"feed version differs from the signed one", std::string(fx::kSigValid), "1.3.0", file, "",
         mismatch, ""},
        {"signed for another version", std::string(fx::kSigOtherVersion), "1.2.0", file, "",
         mismatch, ""},
        {"no version in the comment", std::string(fx::kSigNoVersion), "1.2.0", file, "", mismatch,
         ""},
        {"two version tokens", std::string(fx::kSigTwoVersions), "1.2.0", file, "", mismatch, ""},
        {"a version that only starts the same", std::string(fx::kSigPrefixVersion), "1.2.0", file,
         "", mismatch, ""},
        {"pre-release signed and offered", std::string(fx::kSigPrefixVersion), "1.2.0-rc.1", file,
         "", "", ""},
        {"comment at the limit (reaches the library, fails there)",
         with_comment(fx::kSigValid, std::string(kMaxTrustedComment, 'x')), "1.2.0", file, "",
         mismatch, ""},
        {"comment one byte too long",
         with_comment(fx::kSigValid, std::string(kMaxTrustedComment + 1, 'x')), "1.2.0", file,
         std::string(kSignatureCommentTooLong), "", ""},
        // Far above what libgcrypt survives: refused before it is handed over.
        {"comment of 70000 bytes", with_comment(fx::kSigValid, std::string(70000, 'v')), "1.2.0",
         file, std::string(kSignatureCommentTooLong), "", ""},
        {"not base64", "####", "1.2.0", file, std::string(kSignatureMalformed), "", ""},
        {"three lines",
         file_of(
             {lines_of(fx::kSigValid)[0], lines_of(fx::kSigValid)[1], lines_of(fx::kSigValid)[2]}),
         "1.2.0", file, std::string(kSignatureMalformed), "", ""},
        {"no trusted comment prefix",
         file_of({lines_of(fx::kSigValid)[0], lines_of(fx::kSigValid)[1],
                  "comment: " + std::string(fx::kComment), lines_of(fx::kSigValid)[3]}),
         "1.2.0", file, std::string(kSignatureMalformed), "", ""},
        {"short signature line",
         file_of({lines_of(fx::kSigValid)[0],
                  base64_encode(base64_decode(lines_of(fx::kSigValid)[1])->substr(0, 73)),
                  lines_of(fx::kSigValid)[2], lines_of(fx::kSigValid)[3]}),
         "1.2.0", file, std::string(kSignatureMalformed), "", ""},
        {"text after the global signature",
         file_of({lines_of(fx::kSigValid)[0], lines_of(fx::kSigValid)[1],
                  lines_of(fx::kSigValid)[2], lines_of(fx::kSigValid)[3], ""}),
         "1.2.0", file, std::string(kSignatureMalformed), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome<MinisignSignature> sig = parse_minisign_signature(c.signature);
        // ASSERT_EQ ends the whole test at the first parse mismatch, not just this case.
        ASSERT_EQ(sig.error, c.parse_error);
        // The later stages need a parsed signature, so a case expected to fail parsing stops here.
        if (!sig) {
            continue;
        }
        // value_or("") turns nullopt, a pass, into the empty string that the cases use for no
        // error.
        EXPECT_EQ(check_release_signature(key, *sig.value, c.version).value_or(""), c.check_error);
        EXPECT_EQ(verify_release_file(key, *sig.value, c.bytes).value_or(""), c.file_error);
    }
}

TEST(MinisignSignature, TheFileSignatureIsCheckedAgainstTheWholeFile) {
    const MinisignKey key = key_a();
    const Outcome<MinisignSignature> sig = parse_minisign_signature(fx::kSigValid);
    ASSERT_TRUE(sig);
    const std::string file = payload();
    EXPECT_EQ(verify_release_file(key, *sig.value, file), std::nullopt);
    // Dropping the last byte, appending one, an empty file and the key of another pair all give
    // the same bad-signature answer.
    EXPECT_EQ(verify_release_file(key, *sig.value, file.substr(0, file.size() - 1)),
              std::string(kDownloadBadSignature));
    EXPECT_EQ(verify_release_file(key, *sig.value, file + "x"), std::string(kDownloadBadSignature));
    EXPECT_EQ(verify_release_file(key, *sig.value, ""), std::string(kDownloadBadSignature));
    // The parse of the second key is dereferenced unchecked, so this fixture must parse.
    const MinisignKey key_b = *parse_minisign_key(fx::kKeyB).value;
    EXPECT_EQ(verify_release_file(key_b, *sig.value, file), std::string(kDownloadBadSignature));
}

} // namespace
} // namespace kestrin
