#pragma once
// The updater's own failure texts. Windows has no texts for most network failures that Wine
// reproduces (and Wine returns none at all), so every failure is worded here and reaches the
// update line's tooltip unchanged.
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin {

inline constexpr std::string_view kUpdateKeyInvalid = "The update key in this build is invalid.";
inline constexpr std::string_view kUpdateEndpointInvalid =
    "The update feed address in this build is invalid.";
inline constexpr std::string_view kUpdateVersionInvalid =
    "The version of this build is not a valid version.";
inline constexpr std::string_view kUpdateInstallModeUnsupported =
    "The update install mode of this build is not supported.";
inline constexpr std::string_view kUpdateOverrideRefused =
    "The update feed address given for tests must be an https address on this computer.";
inline constexpr std::string_view kFeedNoWindowsRelease =
    "The update feed has no Windows x64 release.";
inline constexpr std::string_view kFeedInsecureUrl =
    "The update feed names an insecure download address.";
inline constexpr std::string_view kSignatureMalformed = "The release signature is malformed.";
inline constexpr std::string_view kSignatureCommentTooLong =
    "The release signature's trusted comment is too long.";
inline constexpr std::string_view kSignatureLegacy =
    "The release signature uses an unsupported signature type.";
inline constexpr std::string_view kSignatureOtherKey =
    "The release signature was made with another key.";
inline constexpr std::string_view kSignatureVersionMismatch =
    "The release signature does not match its version.";
inline constexpr std::string_view kDownloadIncomplete = "The download was incomplete.";
inline constexpr std::string_view kDownloadTooLarge = "The download is too large.";
inline constexpr std::string_view kDownloadBadSignature =
    "The downloaded release failed its signature check.";
inline constexpr std::string_view kInstallFolderNotWritable =
    "The program folder is not writable; install the update manually.";
inline constexpr std::string_view kCryptoUnavailable =
    "The signature library could not be started.";

// "The update feed is malformed: {what}."
[[nodiscard]] std::string feed_malformed_text(std::string_view what);
// "The update server answered with status {status}."
[[nodiscard]] std::string http_status_text(std::uint32_t status);
// "Couldn't reach the update server ({what})." with a short name for the well-known WinHTTP
// codes (time-out, name not resolved, cannot connect, redirect refused, secure connection
// failed) and "network error {code}" for the others.
[[nodiscard]] std::string network_error_text(std::uint32_t code);
// "Couldn't start the installer: {reason}."
[[nodiscard]] std::string installer_start_text(std::string_view reason);

} // namespace kestrin
