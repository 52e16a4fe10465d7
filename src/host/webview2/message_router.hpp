#pragma once
// What the page posts to the host, turned into the page channel's calls: commands to
// on_command (on the UI thread, one at a time, in arrival order, never inside the runtime's
// callback), the drag region's two operations, edge resizing, and drops with their full paths.
// Only a document of the page's own origin is heard.
//
// Everything sent back to the page (replies, events, drop reports) goes through `send` on the
// UI thread. A reply owed to a document that has since been replaced (a reload, a recreated
// browser) is dropped rather than given to the new document, whose calls count from 1 again.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/page_channel.hpp"
#include "host/webview2/page_messages.hpp"
#include "host/webview2/webview2_api.hpp"

namespace kestrin::win32::wv2 {

// Runs a closure on the UI thread later, in posting order (UiLoop::post); false when it cannot.
using PostToUi = std::function<bool(std::function<void()>)>;

struct RouterSinks {
    PageHandlers handlers;
    PostToUi post;
    // Posts one message (JSON text) to the current document; UI thread.
    std::function<void(std::string json)> send;
    // Starts resizing the window from an edge (the primary button is down); UI thread.
    std::function<void(ResizeEdge edge)> start_resize;
    // A well-formed message of the page's own origin arrived: its bridge is up and the page
    // listens (UI thread, inside the runtime's callback; it must not call the runtime).
    std::function<void()> heard;
};

class MessageRouter {
public:
    explicit MessageRouter(RouterSinks sinks);
    MessageRouter(const MessageRouter&) = delete;
    MessageRouter& operator=(const MessageRouter&) = delete;
    ~MessageRouter();

    // The WebMessageReceived handler (UI thread). Reads what it needs from the arguments before
    // it returns; the rest runs later on the UI thread.
    HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args);

    // A new document is on its way (UI thread): replies to calls of earlier ones are dropped.
    void new_document() noexcept;

    // Sends an event to the current document; any thread.
    void emit(std::string_view event, std::string_view payload_json);

    // The answer of a call the handler never replied to.
    static constexpr std::string_view kNoReply = "the command gave no reply";

    // The state shared with replies still on their way (an implementation detail).
    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace kestrin::win32::wv2
