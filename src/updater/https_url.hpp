#pragma once
// The addresses the updater accepts: https only, and for the test override only this
// computer. WinHTTP cracks the address again itself; these rules decide what is handed to it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "updater/update_outcome.hpp"

namespace kestrin {

struct HttpsUrl {
    std::string host; // as written: a name, an IPv4 literal or a bracketed IPv6 literal
    std::uint16_t port = 443;
    std::string path; // path and query, "/" when the address has none
};

// "https://host[:port][/path][?query]" in lower-case scheme, printable ASCII only, without
// user name or password, fragment, or empty host; a port of 1 to 65535. None otherwise.
[[nodiscard]] std::optional<HttpsUrl> parse_https_url(std::string_view text);

// The literal loopback hosts "127.0.0.1" and "[::1]". No name is looked up, so "localhost"
// or a name that resolves to this computer does not count.
[[nodiscard]] bool is_loopback_host(std::string_view host) noexcept;

// The environment variable through which tests point the program's updater at a feed on
// this computer, so that no test ever reaches the real update server.
inline constexpr std::string_view kUpdateFeedOverrideVariable = "KESTRIN_UPDATE_FEED";

struct FeedEndpoint {
    std::string url;
    // The override is in force: the feed's download address must be on this computer too.
    bool loopback_only = false;
};

// The compiled-in endpoint when no override is set. A set override is taken only when it is
// an https address of a loopback host; any other value (an empty one too) is an error, never
// a fall-back to the compiled-in endpoint.
[[nodiscard]] Outcome<FeedEndpoint> resolve_feed_endpoint(std::string_view compiled,
                                                          std::optional<std::string_view> override);

} // namespace kestrin
