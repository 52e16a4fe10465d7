#pragma once
// The page channel: how the page and the program talk, whatever the web view. Every backend
// (the browser host here, WebView2 on Windows) serves the embedded page files, injects the
// same bridge script before the page's own script, carries the page's command calls to
// `on_command` and sends the program's events to the page.
//
// The bridge gives the page `window.__KESTRIN__` with:
//   invoke(command, args) -> Promise (resolves with the reply, rejects with the error text)
//   listen(event, handler) -> unlisten function
//   onDragDrop(handler)    handler({type: "enter"|"over"|"drop"|"leave", paths: [...]})
// and implements the drag region (elements marked with data-drag-region) by calling the
// host's start-dragging and toggle-maximised operations. Nothing else of the host is reachable
// from the page.
#include <functional>
#include <string>
#include <string_view>

namespace kestrin::win32 {

// The answer of one command call; called exactly once, from any thread. `ok` with the reply's
// compact JSON text, otherwise with the error text.
using PageReply = std::function<void(bool ok, std::string json_or_error)>;

// The reserved event name that carries drag-and-drop events ({type, paths}) to the bridge.
inline constexpr std::string_view kDragDropEvent = "__kestrin_drag_drop";

struct PageHandlers {
    // A command call: its name and the JSON text of its argument object (as the page sent it,
    // unchecked). Runs on the UI thread, one call at a time, in arrival order.
    std::function<void(std::string command, std::string args_json, PageReply reply)> on_command;
    // The drag region's operations (UI thread).
    std::function<void()> start_dragging;
    std::function<void()> toggle_maximize;
};

class PageChannel {
public:
    PageChannel() = default;
    PageChannel(const PageChannel&) = delete;
    PageChannel& operator=(const PageChannel&) = delete;
    virtual ~PageChannel() = default;

    // Sends the event to every page that listens; the payload is compact JSON text. Any
    // thread; never blocks on a slow page. False when no page listens, so the event went
    // nowhere (the caller may keep it for the next page).
    virtual bool emit(std::string_view event, std::string payload_json) = 0;
};

} // namespace kestrin::win32
