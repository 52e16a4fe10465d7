/*
 * Parses https addresses strictly into host, optional port and path, and chooses the update feed
 * endpoint. parse_https_url splits off the authority, accepts a host of letters, digits, dots and
 * hyphens or a bracketed IPv6 form, then reads an optional port, keeping any query in the path.
 * resolve_feed_endpoint accepts the compiled address once it parses, and an override only when it
 * parses and names a loopback host, marking that result with true.
 */
#include "updater/https_url.hpp"

#include <algorithm>
#include <charconv>

#include "updater/update_texts.hpp"

namespace kestrin {

namespace {

bool is_host_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

bool is_ipv6_char(char c) noexcept {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
           c == '.';
}

} // namespace

std::optional<HttpsUrl> parse_https_url(std::string_view text) {
    constexpr std::string_view kScheme = "https://";
    if (!text.starts_with(kScheme)) {
        return std::nullopt;
    }
    // Every character must be printable ASCII other than space, and a fragment marker '#' is
    // refused outright.
    if (!std::all_of(text.begin(), text.end(),
                     [](char c) { return c > 0x20 && c < 0x7F && c != '#'; })) {
        return std::nullopt;
    }
    text.remove_prefix(kScheme.size());
    const std::size_t end = std::min(text.find_first_of("/?"), text.size());
    std::string_view authority = text.substr(0, end);
    HttpsUrl url;
    url.path = std::string(text.substr(end));
    if (url.path.empty() || url.path.front() == '?') {
        url.path.insert(url.path.begin(), '/');
    }
    // User information before an '@' is never accepted.
    if (authority.find('@') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view host;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        // A missing ']' leaves inside empty, so the address is refused.
        const std::string_view inside =
            close == std::string_view::npos ? std::string_view{} : authority.substr(1, close - 1);
        if (inside.empty() || !std::all_of(inside.begin(), inside.end(), is_ipv6_char)) {
            return std::nullopt;
        }
        // The host keeps its brackets, the form is_loopback_host compares with.
        host = authority.substr(0, close + 1);
        authority.remove_prefix(close + 1);
    } else {
        const std::size_t colon = std::min(authority.find(':'), authority.size());
        host = authority.substr(0, colon);
        if (host.empty() || !std::all_of(host.begin(), host.end(), is_host_char)) {
            return std::nullopt;
        }
        authority.remove_prefix(colon);
    }
    if (!authority.empty()) {
        // A lone ':' without digits is refused.
        if (authority.front() != ':' || authority.size() < 2) {
            return std::nullopt;
        }
        authority.remove_prefix(1);
        unsigned port = 0;
        const auto [p, error] =
            std::from_chars(authority.data(), authority.data() + authority.size(), port);
        // from_chars takes no sign, and the end check refuses trailing text such as 443abc; 0 and
        // values above 65535 are refused too.
        if (error != std::errc() || p != authority.data() + authority.size() || port == 0 ||
            port > 65535) {
            return std::nullopt;
        }
        url.port = static_cast<std::uint16_t>(port);
    }
    url.host = std::string(host);
    return url;
}

bool is_loopback_host(std::string_view host) noexcept {
    return host == "127.0.0.1" || host == "[::1]";
}

Outcome<FeedEndpoint> resolve_feed_endpoint(std::string_view compiled,
                                            std::optional<std::string_view> override) {
    if (!override) {
        if (!parse_https_url(compiled)) {
            return Outcome<FeedEndpoint>::failure(std::string(kUpdateEndpointInvalid));
        }
        return Outcome<FeedEndpoint>::success(FeedEndpoint{std::string(compiled), false});
    }
    const std::optional<HttpsUrl> url = parse_https_url(*override);
    // An override that parses but names a non-loopback host is refused rather than falling back to
    // the compiled address.
    if (!url || !is_loopback_host(url->host)) {
        return Outcome<FeedEndpoint>::failure(std::string(kUpdateOverrideRefused));
    }
    return Outcome<FeedEndpoint>::success(FeedEndpoint{std::string(*override), true});
}

} // namespace kestrin
