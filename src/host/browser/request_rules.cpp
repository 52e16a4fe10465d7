/*
 * Decides a browser request from its head alone and builds the texts the host sends back.
 * check_request runs its checks in a fixed order and returns a Refused at the first one that
 * fails. It then matches the path below the token against the route table, then the __invoke/
 * prefix, and otherwise falls back to the page. The private helpers for case-free comparison,
 * trimming and tag search serve it and inject_bridge_tag. sse_frame and reply_body build stream
 * frames and command answers, quoting text through the JSON writer.
 */
#include "host/browser/request_rules.hpp"

#include "json/writer.hpp"

namespace kestrin::win32::browser {
namespace {

// Only ASCII A to Z fold; every other byte, UTF-8 included, compares as it is.
char lower_ascii(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trim(std::string_view s) noexcept {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// The position just after the '>' of the first start tag `<name` (any case) at or after
// `from`, or npos. The tag name must end there: "<header" is not "<head".
std::size_t after_start_tag(std::string_view html, std::string_view name, std::size_t from = 0) {
    // Each '<' is tried in turn, and a candidate that fails the name or boundary test moves the
    // search one past it. E.g. for "head" in "<header><head>", the first '<' is skipped because
    // 'e' follows the name; the second matches, and the result is just past its '>'.
    for (std::size_t at = html.find('<', from); at != std::string_view::npos;
         at = html.find('<', at + 1)) {
        const std::string_view rest = html.substr(at + 1);
        if (rest.size() < name.size() || !equals_ignoring_case(rest.substr(0, name.size()), name)) {
            continue;
        }
        if (rest.size() > name.size()) {
            const char next = rest[name.size()];
            if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r' &&
                next != '\f' && next != '/') {
                continue;
            }
        }
        // A tag that never closes gives npos rather than a position inside it, so the caller falls
        // back to its next choice.
        const std::size_t close = html.find('>', at);
        return close == std::string_view::npos ? std::string_view::npos : close + 1;
    }
    return std::string_view::npos;
}

struct RouteEntry {
    std::string_view path;
    Route route;
    bool post;
    bool test_hook;
};

// Exact matches only, tried before the __invoke/ prefix. The post flag fixes the one method each
// path takes, and test_hook entries answer 404 while test hooks are off.
constexpr RouteEntry kRoutes[] = {
    {"bridge.js", Route::bridge, false, false},
    {"__events", Route::events, false, false},
    {"__drag/start", Route::drag_start, true, false},
    {"__drag/toggle", Route::drag_toggle, true, false},
    {"__host/window", Route::host_window, false, true},
    {"__host/tray", Route::host_tray, true, true},
    {"__host/drop", Route::host_drop, true, true},
    {"__host/listeners", Route::host_listeners, false, true},
};

constexpr std::string_view kInvokePrefix = "__invoke/";

Refused not_found() {
    return Refused{404, "Not Found", {}};
}

} // namespace

bool is_json_media_type(std::string_view content_type) noexcept {
    const std::size_t semicolon = content_type.find(';');
    return equals_ignoring_case(trim(content_type.substr(0, semicolon)), "application/json");
}

bool is_command_name(std::string_view name) noexcept {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || c == '_')) {
            return false;
        }
    }
    return true;
}

// Every byte pair is XORed into diff with no early exit, so for equal lengths the time does not
// reveal where the first difference lies.
bool same_secret(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

Decision check_request(const RequestHead& head, const ServerIdentity& self) {
    if (head.target.empty() || head.target.front() != '/') {
        return Refused{400, "Bad Request", {}};
    }
    // Exactly one Host header, equal to this server's own; none or two are refused alike.
    if (head.host.size() != 1 || head.host.front() != self.host) {
        return Refused{421, "Misdirected Request", {}};
    }

    // "/<token>/<rest>": the token must be followed by a slash, so "/<token>x" is no match.
    std::string_view target = head.target.substr(1);
    const std::size_t slash = target.find('/');
    if (slash == std::string_view::npos || !same_secret(target.substr(0, slash), self.token)) {
        return not_found();
    }
    const std::string_view below = target.substr(slash); // with its leading '/'

    // A request without Origin passes. A single Origin must equal this server's origin, and more
    // than one is refused.
    if (head.origin.size() > 1 || (head.origin.size() == 1 && head.origin.front() != self.origin)) {
        return Refused{403, "Forbidden", {}};
    }

    // Drops the leading '/' and any query. With no '?', find gives npos, and npos - 1 as the count
    // takes the rest: both "/a/b?x" and "/a/b" give "a/b".
    const std::string_view path = below.substr(1, below.find('?') - 1);
    Accepted accepted;
    bool post = false;
    bool matched = false;
    for (const RouteEntry& r : kRoutes) {
        if (path == r.path) {
            if (r.test_hook && !self.test_hooks) {
                return not_found();
            }
            accepted.route = r.route;
            post = r.post;
            matched = true;
            break;
        }
    }
    if (!matched && path.starts_with(kInvokePrefix)) {
        const std::string_view name = path.substr(kInvokePrefix.size());
        if (!is_command_name(name)) {
            return not_found();
        }
        accepted.route = Route::invoke;
        accepted.rest = std::string(name);
        post = true;
        matched = true;
    }
    if (!matched) {
        // Names starting with "__" belong to the host: a misspelt one is an error, not the page.
        if (path.starts_with("__")) {
            return not_found();
        }
        accepted.route = Route::page;
        accepted.rest = std::string(below);
    }

    // The method is tested after routing, so a known path used with the wrong method gives 405,
    // with its one allowed method in Allow, not 404.
    if (head.method != (post ? "POST" : "GET")) {
        return Refused{405, "Method Not Allowed", post ? "POST" : "GET"};
    }
    if (post && (head.content_type.size() != 1 || !is_json_media_type(head.content_type.front()))) {
        return Refused{415, "Unsupported Media Type", {}};
    }
    accepted.body_limit = accepted.route == Route::invoke ? kInvokeBodyLimit : kSmallBodyLimit;
    // Only a declared Content-Length is checked here; the limit also travels on in
    // accepted.body_limit.
    if (head.content_length && *head.content_length > accepted.body_limit) {
        return Refused{413, "Content Too Large", {}};
    }
    return accepted;
}

std::string inject_bridge_tag(std::string_view html, std::string_view script_src) {
    std::string tag = "<script src=\"";
    tag += script_src;
    tag += "\"></script>";

    // The fallbacks run head, html, doctype, then the very start; "!doctype" is matched like a tag
    // name, case-free.
    std::size_t at = after_start_tag(html, "head");
    if (at == std::string_view::npos) {
        at = after_start_tag(html, "html");
    }
    if (at == std::string_view::npos) {
        at = after_start_tag(html, "!doctype");
    }
    if (at == std::string_view::npos) {
        at = 0;
    }
    std::string out;
    out.reserve(html.size() + tag.size());
    out.append(html.substr(0, at));
    out += tag;
    out.append(html.substr(at));
    return out;
}

std::string sse_frame(std::string_view event, std::string_view payload_json) {
    std::string out = "data: [";
    json::append_quoted(out, event);
    out += ',';
    // An empty payload writes null, and the loop below then adds nothing.
    if (payload_json.empty()) {
        out += "null";
    }
    // CR, LF and CRLF each end a data line. So for event "e", the payload "{\r\n}" becomes "data:
    // ["e",{" and "data: }]" followed by a blank line, which the browser rejoins with one line
    // feed.
    for (std::size_t i = 0; i < payload_json.size(); ++i) {
        const char c = payload_json[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < payload_json.size() && payload_json[i + 1] == '\n') {
                ++i;
            }
            out += "\ndata: ";
        } else {
            out += c;
        }
    }
    out += "]\n\n";
    return out;
}

std::string reply_body(bool ok, std::string_view json_or_error) {
    std::string out;
    if (ok) {
        out = "{\"ok\":";
        // An empty reply is written as null; any other text is inserted as it is.
        out += json_or_error.empty() ? std::string_view("null") : json_or_error;
    } else {
        out = "{\"err\":";
        // The error text is quoted and escaped as a JSON string.
        json::append_quoted(out, json_or_error);
    }
    out += '}';
    return out;
}

} // namespace kestrin::win32::browser
