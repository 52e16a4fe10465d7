#pragma once
// The WebView2 backend of the page channel: the page in a web view inside the window "main".
//
// Bringing it up is asynchronous and runs on the UI thread through its message loop:
// environment -> controller in the window -> background colour, settings, guards, the request
// filter of the page's origin and the message handler -> the bridge script (before any page
// script) -> navigation to the start page. Anything that fails on the way (after one retry with
// a new environment, except for the runtime's "invalid state", which a retry cannot mend), and
// a start that takes longer than the time limit, ends the backend and reports why through
// on_failed, once, so that the program can fall back to the browser host.
//
// While it runs: the controller's bounds follow the window's client area; the web view renders
// only while the window is shown and not minimised, and is nudged (made invisible and visible
// again, its bounds set anew) each time the window comes up, so that a page loaded while the
// window was hidden (a start with --tray) does not show blank; the keyboard focus follows the
// window into the page; navigation away from the page's origin and new windows are refused; a
// renderer that dies is reloaded at once, one that stays unresponsive for a long spell is
// reloaded once (a busy machine makes a healthy page late too, and a reload loses its state),
// and a browser process that dies is recreated from a new environment (a few times; then the
// backend ends as above).
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "config/embedded_assets.hpp"
#include "host/page_channel.hpp"
#include "host/webview2/message_router.hpp"
#include "host/webview2/runtime_loader.hpp"

namespace kestrin::win32::wv2 {

struct WebView2Options {
    HWND window = nullptr; // the window "main"; the web view fills its client area
    EmbeddedAssets assets = embedded_assets();
    std::string start_page = "index.html";
    Rgba background{6, 7, 13, 255};
    std::wstring user_data_folder;
    CreateEnvironment create_environment;
    PostToUi post;
    // UI thread, at most once, never inside a runtime callback; the backend is inert after it.
    std::function<void(std::string reason)> on_failed;
    // UI thread, once: the start page has loaded for the first time.
    std::function<void()> on_ready;
    std::chrono::milliseconds start_limit{30000};
    // How long the renderer must go on reporting itself unresponsive before the page is
    // reloaded, and the clock those reports are timed by (the steady clock when empty).
    std::chrono::milliseconds unresponsive_limit{30000};
    std::function<std::chrono::steady_clock::time_point()> now;
    bool dev_tools = false;
    // The bridge script put into every document before its own scripts.
    std::string bridge_script;
};

class WebView2Host final : public PageChannel {
public:
    WebView2Host(WebView2Options options, PageHandlers handlers);
    WebView2Host(const WebView2Host&) = delete;
    WebView2Host& operator=(const WebView2Host&) = delete;
    // UI thread: closes the web view and lets go of the window.
    ~WebView2Host() override;

    // UI thread: starts bringing the web view up. The error text when that fails at once (then
    // on_failed is not called); later failures go to on_failed.
    [[nodiscard]] std::optional<std::string> start();

    // Any thread. False, and the event is dropped, while no page listens: before the page has
    // loaded, while it is being loaded again (from the start of a navigation until the new
    // page's bridge is heard from or its load completes), after its renderer died, and once
    // the backend has ended.
    bool emit(std::string_view event, std::string payload_json) override;

    // The backend's state, shared with the runtime's callbacks (an implementation detail).
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// The hit-test code of a resize edge (HTTOP, HTBOTTOMRIGHT, ...).
[[nodiscard]] LRESULT hit_test_for_edge(ResizeEdge edge) noexcept;

} // namespace kestrin::win32::wv2
