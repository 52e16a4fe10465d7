#pragma once
// The browser host: the page channel as an HTTP/1.1 server on 127.0.0.1, for machines without
// a web-view runtime (as under Wine) and for tests. Any browser on this machine opens
// page_url(); the page files come from the embedded table with their content-security policy,
// commands travel as JSON POSTs and events as Server-Sent Events.
//
// An open local port must not be an open door: every path starts with a random per-run token;
// the Host header must be this server's own "127.0.0.1:PORT"; a request with a foreign Origin
// is refused; a POST must carry Content-Type application/json; no CORS header is ever sent;
// request lines, headers and bodies are bounded. Every refusal is a plain HTTP error and
// changes nothing: 404 (token, unknown path), 421 (Host), 403 (Origin), 405 (method), 415
// (content type), 413 (body over 8 MiB for a command, 64 KiB otherwise), 431 (head over 16 KiB).
//
// Paths below http://127.0.0.1:PORT/<token>/ :
//   GET  <any page path>      the page files (lookup and fallback of the page-serving rules);
//                             index.html gets the bridge script before everything else
//   GET  bridge.js            the bridge
//   GET  __events             the event stream (text/event-stream; data: [name, payload])
//   POST __invoke/<command>   a command call ([a-z_]{1,64}); body: the argument object; answer
//                             200 with {"ok":<reply>} or {"err":"<text>"} (also when the
//                             handler drops its reply), 503 when the UI loop is gone
//   POST __drag/start, __drag/toggle    the drag region's two operations; {"ok":null}
//   test hooks, only when enabled (BrowserHostOptions::test_hooks):
//   GET  __host/window        {"exists","visible","minimized","maximized","topmost"}
//   POST __host/tray          {"item": "<menu id>"} or {"icon": "<event>"}
//   POST __host/drop          {"type": "...", "paths": [...]} sent to the page as a drag event
//   GET  __host/listeners     {"listeners": n}: the event streams open now, so a test can wait
//                             until the host has seen a page go away
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/embedded_assets.hpp"
#include "host/page_channel.hpp"

namespace kestrin::win32 {

struct BrowserHostOptions {
    std::uint16_t port = 0; // 0: an ephemeral port
    bool test_hooks = false;
    // Test hooks' handlers (UI thread), used only with test_hooks.
    std::function<std::string()> window_state_json;
    std::function<void(std::string body_json)> tray_action;
    // The event stream: a comment line this often keeps idle streams open; a page whose
    // unsent events exceed this many bytes has stopped reading and is dropped.
    std::chrono::milliseconds sse_heartbeat{15000};
    std::size_t sse_queue_bytes = 8 * 1024 * 1024;
};

// Runs a closure on the UI thread (UiLoop::post).
using UiPost = std::function<bool(std::function<void()>)>;

class BrowserHost final : public PageChannel {
public:
    BrowserHost(EmbeddedAssets assets, PageHandlers handlers, UiPost post,
                BrowserHostOptions options);
    ~BrowserHost() override; // stops the server

    // Binds 127.0.0.1 and starts serving on threads of its own; the error text on failure.
    [[nodiscard]] std::optional<std::string> start();

    // "http://127.0.0.1:PORT/<token>/" once started.
    [[nodiscard]] std::string page_url() const;
    [[nodiscard]] std::uint16_t port() const;

    bool emit(std::string_view event, std::string payload_json) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kestrin::win32
