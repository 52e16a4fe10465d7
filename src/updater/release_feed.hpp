#pragma once
// The update feed ("latest.json"): one JSON object naming the newest release, its notes and,
// per platform, the installer's address and its minisign signature.
//
//   {"version": "1.2.0", "notes": "...", "pub_date": "2027-01-15T09:30:00Z",
//    "platforms": {"windows-x86_64": {"url": "https://...", "signature": "<Base64>"}}}
//
// Unknown keys are ignored at every level; a key written twice in an object that is read makes
// the feed malformed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "updater/minisign.hpp"
#include "updater/semantic_version.hpp"

namespace kestrin {

inline constexpr std::size_t kMaxFeedBytes = 64 * 1024;
inline constexpr std::string_view kFeedPlatform = "windows-x86_64";

// A newer release that the feed offers and whose signature data already checked out.
struct UpdateOffer {
    std::string version; // as the feed writes it
    std::optional<std::string> notes;
    std::string url;
    MinisignSignature signature;
};

struct FeedAnswer {
    enum class Kind : std::uint8_t { error, up_to_date, offer };
    Kind kind = Kind::error;
    std::string error;                // Kind::error
    std::optional<UpdateOffer> offer; // Kind::offer
};

// Reads the feed against the running version. A release that is not strictly newer is "up to
// date" whatever else the feed holds. A newer one must name a Windows x64 entry with an https
// address (on this computer when `loopback_only`) and a signature by `key` whose trusted
// comment names the same version; otherwise the answer is the failure's text.
[[nodiscard]] FeedAnswer read_release_feed(std::string_view body, const SemanticVersion& running,
                                           const MinisignKey& key, bool loopback_only);

} // namespace kestrin
