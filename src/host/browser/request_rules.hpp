#pragma once
// What the browser host decides about a request before it reads a body or runs anything: which
// route it names below the token, and every refusal. Kept apart from the server code so the
// rules read as one list and the network code only carries them out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrin::win32::browser {

enum class Route : std::uint8_t {
    page,           // GET  any other path: the page files
    bridge,         // GET  bridge.js
    events,         // GET  __events
    invoke,         // POST __invoke/<command>
    drag_start,     // POST __drag/start
    drag_toggle,    // POST __drag/toggle
    host_window,    // GET  __host/window (test hooks)
    host_tray,      // POST __host/tray   (test hooks)
    host_drop,      // POST __host/drop   (test hooks)
    host_listeners, // GET __host/listeners (test hooks)
};

// Who this server is: the per-run token and the only Host and Origin it answers.
struct ServerIdentity {
    std::string token;  // the first path segment
    std::string host;   // "127.0.0.1:PORT"
    std::string origin; // "http://127.0.0.1:PORT"
    bool test_hooks = false;
};

inline constexpr std::size_t kHeaderLimit = 16 * 1024;
inline constexpr std::size_t kInvokeBodyLimit = 8 * 1024 * 1024;
inline constexpr std::size_t kSmallBodyLimit = 64 * 1024;

// The parts of a request head that the rules read; every occurrence of the repeatable fields.
struct RequestHead {
    std::string_view method;
    std::string_view target;
    std::vector<std::string_view> host;
    std::vector<std::string_view> origin;
    std::vector<std::string_view> content_type;
    std::optional<std::uint64_t> content_length;
};

struct Accepted {
    Route route = Route::page;
    // page: the path below the token with its leading "/" (query included, the page rules drop
    // it); invoke: the command name; otherwise empty.
    std::string rest;
    std::size_t body_limit = 0;
};

struct Refused {
    unsigned status = 400;
    std::string_view reason; // the plain-text body
    std::string_view allow;  // the Allow header of a 405
};

using Decision = std::variant<Accepted, Refused>;

// Checks, in this order: the target's form (400), Host (421), token (404), Origin (403), the
// route (404), the method (405), a POST's content type (415) and a declared body length (413).
[[nodiscard]] Decision check_request(const RequestHead& head, const ServerIdentity& self);

// "application/json", any case, parameters after ';' allowed.
[[nodiscard]] bool is_json_media_type(std::string_view content_type) noexcept;

// A command name the host passes on: [a-z_]{1,64}.
[[nodiscard]] bool is_command_name(std::string_view name) noexcept;

// The HTML with `<script src="SRC"></script>` as the first element inside <head>; without a
// head element, right after <html ...>, else after the doctype, else at the very start.
[[nodiscard]] std::string inject_bridge_tag(std::string_view html, std::string_view script_src);

// One event on the stream: `data: ["<event>",<payload>]` and a blank line. A payload that
// spans lines is split into several data lines, which the browser joins with line feeds (white
// space to JSON), so a stray line break cannot cut the message. An empty payload is null.
[[nodiscard]] std::string sse_frame(std::string_view event, std::string_view payload_json);

// The heartbeat comment that keeps idle streams from being timed out by the browser.
inline constexpr std::string_view kSseHeartbeat = ": ping\n\n";

// The answer body of a command call: {"ok":<json>} (null when empty) or {"err":"<text>"}.
[[nodiscard]] std::string reply_body(bool ok, std::string_view json_or_error);

// Compares two texts in time that depends only on their lengths.
[[nodiscard]] bool same_secret(std::string_view a, std::string_view b) noexcept;

} // namespace kestrin::win32::browser
