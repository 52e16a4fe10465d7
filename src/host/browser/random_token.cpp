/*
 * Draws 16 bytes from the system-preferred random number generator and spells them as 32
 * lower-case hexadecimal digits, or gives none when the generator reports failure.
 */
#include "host/browser/random_token.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <array>

namespace kestrin::win32::browser {

std::optional<std::string> random_token() {
    std::array<unsigned char, 16> bytes{};
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // A negative NTSTATUS is an error, and the bytes are then not used.
    if (status < 0) {
        return std::nullopt;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    token.reserve(bytes.size() * 2);
    for (const unsigned char b : bytes) {
        token += kDigits[b >> 4];
        token += kDigits[b & 0x0F];
    }
    return token;
}

} // namespace kestrin::win32::browser
