#pragma once
// How a request of the web view for a path of the page's own origin is answered from the
// embedded page files: the path becomes a key, the key falls back to the page itself, and HTML
// responses carry the content-security policy with the page's hashes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "config/embedded_assets.hpp"

namespace kestrin {

// The table key of a request path (the URL's path; a query or fragment is ignored): one
// trailing "/" removed, percent-decoded (bytes that are not UTF-8 become U+FFFD), one leading
// "/" removed, empty meaning "index.html", then the components ("/" or "\" separated, empty
// and "." ones dropped) joined by "/" after a leading "/".
[[nodiscard]] std::string page_key_for_request(std::string_view request_path);

// The keys tried for a request key, in order: the key, key + ".html", key + "/index.html",
// and "/index.html".
[[nodiscard]] std::vector<std::string> page_key_candidates(std::string_view key);

// "text/html", "text/css", "text/javascript" by the key's extension; anything else is
// "application/octet-stream".
[[nodiscard]] std::string_view page_content_type(std::string_view key);

// The response header that carries the policy of an HTML page.
inline constexpr std::string_view kCspHeaderName = "Content-Security-Policy";

struct PageResponse {
    std::string key; // the key that was served
    std::vector<std::uint8_t> body;
    std::string_view content_type;
    std::optional<std::string> content_security_policy; // only for ".html" keys
};

// The answer to a request, or none when no candidate key is served (the host then answers with
// status 500).
[[nodiscard]] std::optional<PageResponse>
serve_page_request(const EmbeddedAssets& assets, std::string_view request_path,
                   std::string_view channel_origin = kCommandChannelOrigin);

} // namespace kestrin
