/*
 * Turns each web message from the page into work on the UI thread and carries replies and events
 * back through State::send_later. on_message checks the sender's origin, parses the text, and
 * posts one closure for each kind of message. The router and every closure it posts share one
 * State, but the closures hold only weak references, so once the router is destroyed they do
 * nothing. A reply is tied to the document counter read when its call arrived: new_document bumps
 * the counter, and send_later drops any reply whose counter no longer matches.
 */
#include "host/webview2/message_router.hpp"

#include <atomic>
#include <optional>
#include <utility>

#include "host/com_ptr.hpp"
#include "host/webview2/dropped_paths.hpp"
#include "host/webview2/page_origin.hpp"
#include "host/wide_text.hpp"

namespace kestrin::win32::wv2 {

struct MessageRouter::State {
    explicit State(RouterSinks s) : sinks(std::move(s)) {}
    RouterSinks sinks;
    // Read, bumped and compared only on the UI thread, so it needs no lock; only equality with a
    // captured value matters.
    std::uint64_t document = 0; // UI thread only

    // Sends on the UI thread, if the router still exists then and, for a reply, the document
    // it belongs to is still the current one.
    static void send_later(const std::weak_ptr<State>& weak, const PostToUi& post, std::string json,
                           std::optional<std::uint64_t> for_document) {
        if (!post) {
            return;
        }
        (void)post([weak, json = std::move(json), for_document]() mutable {
            const std::shared_ptr<State> self = weak.lock();
            if (!self || !self->sinks.send) {
                return;
            }
            // Events pass nullopt and go to whatever document is current; a reply made for
            // document 3 after new_document moved the counter to 4 is dropped here.
            if (for_document && *for_document != self->document) {
                return;
            }
            self->sinks.send(std::move(json));
        });
    }
};

namespace {

// One command's answer: delivered once, from any thread; a call whose every copy of the reply
// function is dropped unanswered still gets an answer.
class PendingReply {
public:
    PendingReply(std::weak_ptr<MessageRouter::State> state, PostToUi post, std::uint64_t document,
                 std::uint64_t id)
        : state_(std::move(state)), post_(std::move(post)), document_(document), id_(id) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    // Runs when the last shared_ptr goes, meaning the reply function and all its copies were
    // dropped or the posted closure was discarded unrun, so the page still gets kNoReply; if
    // deliver already ran, done_ makes this do nothing.
    ~PendingReply() { deliver(false, std::string(MessageRouter::kNoReply)); }

    void deliver(bool ok, std::string json_or_error) noexcept {
        // The exchange lets only the first caller through, even across threads; later replies,
        // including the destructor's, are ignored.
        if (done_.exchange(true)) {
            return;
        }
        try {
            MessageRouter::State::send_later(state_, post_, reply_message(id_, ok, json_or_error),
                                             document_);
        } catch (...) {
            // Out of memory: the page's call stays open, nothing else is harmed.
        }
    }

private:
    std::weak_ptr<MessageRouter::State> state_;
    PostToUi post_;
    std::uint64_t document_;
    std::uint64_t id_;
    std::atomic<bool> done_{false};
};

} // namespace

MessageRouter::MessageRouter(RouterSinks sinks)
    : state_(std::make_shared<State>(std::move(sinks))) {}

MessageRouter::~MessageRouter() = default;

void MessageRouter::new_document() noexcept {
    ++state_->document;
}

void MessageRouter::emit(std::string_view event, std::string_view payload_json) {
    State::send_later(state_, state_->sinks.post, event_message(event, payload_json), std::nullopt);
}

HRESULT MessageRouter::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (args == nullptr) {
        return S_OK;
    }
    CoTaskString source;
    // The origin is checked before parsing, so a foreign document cannot even trigger heard.
    if (FAILED(args->get_Source(source.put())) || source.get() == nullptr ||
        !is_own_page_uri(source.get())) {
        return S_OK; // a document of another origin gets nothing
    }
    CoTaskString text;
    if (FAILED(args->get_WebMessageAsJson(text.put())) || text.get() == nullptr) {
        return S_OK;
    }
    const std::optional<PageMessage> message = parse_page_message(to_utf8(text.get()));
    if (!message) {
        return S_OK;
    }
    // heard runs for any well-formed message, even when no post function exists and nothing else
    // follows.
    if (state_->sinks.heard) {
        state_->sinks.heard();
    }
    const std::weak_ptr<State> weak = state_;
    const PostToUi& post = state_->sinks.post;
    if (!post) {
        return S_OK;
    }
    // Read now, inside the callback, so a reply belongs to the document that made the call even if
    // a new document starts before the command runs.
    const std::uint64_t document = state_->document;

    if (const auto* invoke = std::get_if<InvokeMessage>(&*message)) {
        // Created before posting, so a closure that is dropped unrun still releases the reply,
        // whose destructor then tries to send kNoReply.
        auto pending = std::make_shared<PendingReply>(weak, post, document, invoke->id);
        // Parsing accepts an invoke with no command or args text; such a call gets an error here
        // instead of reaching on_command.
        if (invoke->command.empty() || invoke->args_json.empty()) {
            pending->deliver(false, "malformed command call");
            return S_OK;
        }
        (void)post(
            [weak, pending, command = invoke->command, args_json = invoke->args_json]() mutable {
                const std::shared_ptr<State> self = weak.lock();
                if (!self || !self->sinks.handlers.on_command) {
                    return; // the pending reply answers for the missing handler
                }
                PageReply reply = [pending](bool ok, std::string json_or_error) {
                    pending->deliver(ok, std::move(json_or_error));
                };
                // Releases the closure's own reference, so the reply lives only as long as the
                // reply function; if on_command discards it unanswered, the destructor answers.
                pending.reset();
                self->sinks.handlers.on_command(std::move(command), std::move(args_json),
                                                std::move(reply));
            });
        return S_OK;
    }
    if (const auto* drag = std::get_if<DragMessage>(&*message)) {
        const bool toggle = drag->toggle;
        (void)post([weak, toggle] {
            const std::shared_ptr<State> self = weak.lock();
            if (!self) {
                return;
            }
            // A toggle maximises or restores, and anything else starts moving the window; when the
            // chosen handler is empty nothing happens.
            const auto& op =
                toggle ? self->sinks.handlers.toggle_maximize : self->sinks.handlers.start_dragging;
            if (op) {
                op();
            }
        });
        return S_OK;
    }
    if (const auto* resize = std::get_if<ResizeMessage>(&*message)) {
        const ResizeEdge edge = resize->edge;
        (void)post([weak, edge] {
            const std::shared_ptr<State> self = weak.lock();
            if (self && self->sinks.start_resize) {
                self->sinks.start_resize(edge);
            }
        });
        return S_OK;
    }
    // A drop: the paths must be read now, while the message's objects exist.
    State::send_later(weak, post,
                      event_message(kDragDropEvent, drop_payload("drop", dropped_paths(args))),
                      document);
    return S_OK;
}

} // namespace kestrin::win32::wv2
