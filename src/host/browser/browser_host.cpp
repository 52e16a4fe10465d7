// The browser host's HTTP server (Boost.Beast on Asio). Everything that speaks Beast lives in
// this one file: it compiles slowly.
//
// Threads: two I/O threads run the io_context; each connection has its own strand. Work for the
// UI thread goes through UiPost; answers come back from whichever thread the command finished
// on and are posted to the connection's strand, never run on the caller's thread.
#include "host/browser/browser_host.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "config/page_serving.hpp"
#include "host/browser/bridge_script.hpp"
#include "host/browser/random_token.hpp"
#include "host/browser/request_rules.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace kestrin::win32 {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

using browser::Route;

constexpr int kIoThreads = 2;
// A kept-alive connection that sends nothing for this long is closed; browsers reconnect.
constexpr auto kIdleTimeout = std::chrono::seconds(120);
// Reading a body or writing an answer that takes longer than this is given up.
constexpr auto kTransferTimeout = std::chrono::seconds(30);
// After a refusal the connection reads (and drops) what the client still sends for a while,
// so the refusal is not lost to a reset when the client is still sending its body.
constexpr auto kLingerTimeout = std::chrono::seconds(5);
constexpr std::size_t kDrainChunk = 64 * 1024;
constexpr std::size_t kLingerLimit = browser::kInvokeBodyLimit + browser::kHeaderLimit;
// An event stream whose write has not finished for this long has stopped reading.
constexpr auto kSseStallLimit = std::chrono::seconds(60);
constexpr std::size_t kSseQueueMessages = 4096;

constexpr std::string_view kSseResponseHead = "HTTP/1.1 200 OK\r\n"
                                              "Content-Type: text/event-stream\r\n"
                                              "Cache-Control: no-store\r\n"
                                              "X-Content-Type-Options: nosniff\r\n"
                                              "Connection: close\r\n"
                                              "\r\n";

// Lets work that finishes on other threads (a command's answer) reach the server only while
// it runs: the server closes the gate before it stops, and everything that posts into the
// server does so under the gate's lock.
class Gate {
public:
    template <class Work> bool run(Work&& work) {
        std::lock_guard guard(lock_);
        if (!open_) {
            return false;
        }
        work();
        return true;
    }
    void close() {
        std::lock_guard guard(lock_);
        open_ = false;
    }

private:
    std::mutex lock_;
    bool open_ = true;
};

std::string content_type_header(std::string_view type) {
    std::string out(type);
    if (type.starts_with("text/")) {
        out += "; charset=utf-8";
    }
    return out;
}

class Server;

// One page listening to the event stream. Events are queued here by emit() on any thread and
// written by the connection's strand; a page that stops reading fills its queue and is dropped
// instead of holding anyone up.
class SseClient : public std::enable_shared_from_this<SseClient> {
public:
    SseClient(tcp::socket socket, Server& server) : socket_(std::move(socket)), server_(server) {}

    // Strand: sends the response head, joins the server's listeners and watches for the
    // page going away.
    void start();
    // Any thread: queues one frame. False when this client is gone (dropped now or before).
    bool push(const std::shared_ptr<const std::string>& frame, std::size_t limit_bytes);
    // Any thread: a write has been pending for longer than the stall limit.
    [[nodiscard]] bool stalled(Clock::time_point now);

private:
    void write_next();
    void read_next();
    void shut();
    void drop_locked();

    tcp::socket socket_;
    Server& server_;
    std::mutex lock_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    std::size_t queued_bytes_ = 0;
    bool writing_ = false;
    bool closed_ = false;
    Clock::time_point write_started_{};
    std::array<char, 512> sink_{};
};

class HttpSession;

// The answer of one request that is finished elsewhere (a command, a test hook): delivered
// once, from any thread, by posting to the connection's strand. An answer that is dropped
// without being given answers with an error so the page's promise does not hang.
class PendingAnswer {
public:
    PendingAnswer(std::weak_ptr<HttpSession> session, std::shared_ptr<Gate> gate)
        : session_(std::move(session)), gate_(std::move(gate)) {}
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;
    ~PendingAnswer() { deliver(200, browser::reply_body(false, "the command gave no reply")); }

    void deliver(unsigned status, std::string json_body) noexcept;

private:
    std::weak_ptr<HttpSession> session_;
    std::shared_ptr<Gate> gate_;
    std::atomic<bool> done_{false};
};

// The shared state of the server that sessions reach.
class Server {
public:
    Server(EmbeddedAssets assets, PageHandlers handlers, UiPost post, BrowserHostOptions options)
        : assets_(assets), handlers_(std::make_shared<const PageHandlers>(std::move(handlers))),
          post_(std::move(post)),
          options_(std::make_shared<const BrowserHostOptions>(std::move(options))) {}
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() { stop(); }

    std::optional<std::string> start();
    void stop() noexcept;

    // True when at least one listening page took the event.
    bool emit(std::string_view event, std::string_view payload_json);

    [[nodiscard]] const browser::ServerIdentity& identity() const noexcept { return identity_; }
    [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
    [[nodiscard]] const EmbeddedAssets& assets() const noexcept { return assets_; }
    [[nodiscard]] const std::shared_ptr<const PageHandlers>& handlers() const noexcept {
        return handlers_;
    }
    [[nodiscard]] const std::shared_ptr<const BrowserHostOptions>& options() const noexcept {
        return options_;
    }
    [[nodiscard]] const std::shared_ptr<Gate>& gate() const noexcept { return gate_; }

    // Runs the work on the UI thread; false when the loop is gone (or refused it).
    bool post_to_ui(std::function<void()> work) noexcept {
        try {
            return post_ && post_(std::move(work));
        } catch (...) {
            return false;
        }
    }

    // Sessions waiting for an answer from elsewhere are held here, not by the answer, so they
    // are destroyed with the server even when an answer is never given.
    void hold(std::shared_ptr<HttpSession> session) {
        std::lock_guard guard(pending_lock_);
        pending_.push_back(std::move(session));
    }
    void release(const HttpSession* session) {
        std::lock_guard guard(pending_lock_);
        std::erase_if(pending_, [session](const auto& s) { return s.get() == session; });
    }

    void adopt(std::shared_ptr<SseClient> client) {
        std::lock_guard guard(sse_lock_);
        sse_clients_.push_back(std::move(client));
    }
    void forget(const SseClient* client) {
        std::lock_guard guard(sse_lock_);
        std::erase_if(sse_clients_, [client](const auto& c) { return c.get() == client; });
    }
    [[nodiscard]] std::size_t listeners() {
        std::lock_guard guard(sse_lock_);
        return sse_clients_.size();
    }

private:
    void accept_next();
    void heartbeat_next();
    // Queues the frame for every listening page; true when one at least took it.
    bool broadcast(const std::shared_ptr<const std::string>& frame, bool check_stalls);

    EmbeddedAssets assets_;
    std::shared_ptr<const PageHandlers> handlers_;
    UiPost post_;
    std::shared_ptr<const BrowserHostOptions> options_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    const std::shared_ptr<const std::string> ping_ =
        std::make_shared<const std::string>(browser::kSseHeartbeat);

    net::io_context ioc_{kIoThreads};
    tcp::acceptor acceptor_{net::make_strand(ioc_)};
    net::steady_timer heartbeat_{ioc_};
    net::steady_timer accept_retry_{ioc_};
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
    std::vector<std::thread> threads_;

    browser::ServerIdentity identity_;
    std::uint16_t port_ = 0;
    bool started_ = false;

    std::mutex sse_lock_;
    std::vector<std::shared_ptr<SseClient>> sse_clients_;
    std::mutex pending_lock_;
    std::vector<std::shared_ptr<HttpSession>> pending_;
};

// One HTTP connection: reads a head, checks it, reads the body within the route's limit,
// answers, and goes on while the client keeps the connection alive.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, Server& server) : stream_(std::move(socket)), server_(server) {}

    void run() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_head(); });
    }

    [[nodiscard]] net::any_io_executor executor() { return stream_.get_executor(); }

    // Strand: completes a request whose answer came from elsewhere.
    void answer(unsigned status, std::string json_body) {
        server_.release(this);
        send(json_response(status, std::move(json_body)));
    }

private:
    using Response = http::response<http::string_body>;

    void read_head();
    void on_head(error_code ec);
    void on_body(error_code ec);
    void route(http::request<http::string_body> request);

    void serve_page(const std::string& path);
    void serve_bridge();
    void start_events();
    void invoke(std::string command, std::string args_json);
    void drag(bool toggle);
    void host_window();
    void host_tray(std::string body);
    void host_drop(const std::string& body);
    void host_listeners();

    // Posts `work` (which receives the pending answer) to the UI thread; 503 when it cannot.
    void on_ui(std::function<void(const std::shared_ptr<PendingAnswer>&)> work);

    [[nodiscard]] Response make_response(unsigned status, std::string_view content_type,
                                         std::string body) const;
    [[nodiscard]] Response json_response(unsigned status, std::string body) const {
        return make_response(status, "application/json", std::move(body));
    }
    void refuse(const browser::Refused& refusal);
    void send(Response response);
    void linger();
    void drain();
    void close();

    beast::tcp_stream stream_;
    Server& server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    browser::Accepted accepted_;
    bool keep_alive_ = false;
    Response response_;
    std::size_t drained_ = 0;
    // Takes what a refused request still sends. Large reads keep the drain of a body of
    // megabytes well within the linger's time; the buffer is made only when a session lingers.
    std::vector<char> sink_;
};

// ---------------------------------------------------------------------------------------------
// PendingAnswer

void PendingAnswer::deliver(unsigned status, std::string json_body) noexcept {
    if (done_.exchange(true)) {
        return;
    }
    try {
        gate_->run([&] {
            // Locked only while the gate is open, so the session never outlives the server
            // through this reference: the posted work is destroyed with the io_context.
            if (auto session = session_.lock()) {
                net::post(session->executor(),
                          [session, status, body = std::move(json_body)]() mutable {
                              session->answer(status, std::move(body));
                          });
            }
        });
    } catch (...) {
        // Out of memory while posting: the connection stays unanswered until it is closed.
    }
}

// ---------------------------------------------------------------------------------------------
// SseClient

void SseClient::start() {
    auto head = std::make_shared<const std::string>(kSseResponseHead);
    {
        std::lock_guard guard(lock_);
        queue_.push_back(head);
        queued_bytes_ = head->size();
        writing_ = true;
        write_started_ = Clock::now();
    }
    server_.adopt(shared_from_this());
    write_next();
    read_next();
}

bool SseClient::push(const std::shared_ptr<const std::string>& frame, std::size_t limit_bytes) {
    std::lock_guard guard(lock_);
    if (closed_) {
        return false;
    }
    // One frame larger than the whole limit still goes to a client that has caught up.
    if (!queue_.empty() &&
        (queue_.size() >= kSseQueueMessages || queued_bytes_ + frame->size() > limit_bytes)) {
        drop_locked();
        return false;
    }
    queue_.push_back(frame);
    queued_bytes_ += frame->size();
    if (!writing_) {
        writing_ = true;
        write_started_ = Clock::now();
        net::post(socket_.get_executor(), [self = shared_from_this()] { self->write_next(); });
    }
    return true;
}

bool SseClient::stalled(Clock::time_point now) {
    std::lock_guard guard(lock_);
    if (!closed_ && writing_ && now - write_started_ > kSseStallLimit) {
        drop_locked();
        return true;
    }
    return closed_;
}

void SseClient::drop_locked() {
    closed_ = true;
    queue_.clear();
    queued_bytes_ = 0;
    net::post(socket_.get_executor(), [self = shared_from_this()] { self->shut(); });
}

void SseClient::write_next() {
    std::shared_ptr<const std::string> frame;
    {
        std::lock_guard guard(lock_);
        if (closed_ || queue_.empty()) {
            writing_ = false;
            return;
        }
        frame = queue_.front();
        write_started_ = Clock::now();
    }
    net::async_write(socket_, net::buffer(*frame),
                     [self = shared_from_this(), frame](error_code ec, std::size_t) {
                         if (ec) {
                             self->shut();
                             return;
                         }
                         {
                             std::lock_guard guard(self->lock_);
                             if (!self->queue_.empty() && self->queue_.front() == frame) {
                                 self->queued_bytes_ -= frame->size();
                                 self->queue_.pop_front();
                             }
                         }
                         self->write_next();
                     });
}

void SseClient::read_next() {
    // The page sends nothing on this connection; a read ends only when it goes away.
    socket_.async_read_some(net::buffer(sink_),
                            [self = shared_from_this()](error_code ec, std::size_t) {
                                if (ec) {
                                    self->shut();
                                    return;
                                }
                                self->read_next();
                            });
}

void SseClient::shut() {
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        queue_.clear();
        queued_bytes_ = 0;
    }
    if (socket_.is_open()) {
        error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
    }
    server_.forget(this);
}

// ---------------------------------------------------------------------------------------------
// HttpSession

void HttpSession::read_head() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(browser::kHeaderLimit));
    // The declared length is judged with the route, after the head's other checks.
    parser_->body_limit((std::numeric_limits<std::uint64_t>::max)());
    stream_.expires_after(kIdleTimeout);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->on_head(ec); });
}

void HttpSession::on_head(error_code ec) {
    if (ec == http::error::header_limit) {
        refuse({431, "Request Header Fields Too Large", {}});
        return;
    }
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::operation_aborted || ec == net::error::connection_reset ||
        ec == net::error::eof) {
        close();
        return;
    }
    if (ec) {
        refuse({400, "Bad Request", {}});
        return;
    }
    const auto& request = parser_->get();
    browser::RequestHead head;
    head.method = request.method_string();
    head.target = request.target();
    for (const auto& field : request) {
        switch (field.name()) {
        case http::field::host:
            head.host.push_back(field.value());
            break;
        case http::field::origin:
            head.origin.push_back(field.value());
            break;
        case http::field::content_type:
            head.content_type.push_back(field.value());
            break;
        default:
            break;
        }
    }
    if (const auto length = parser_->content_length()) {
        head.content_length = *length;
    }
    browser::Decision decision = browser::check_request(head, server_.identity());
    if (const auto* refused = std::get_if<browser::Refused>(&decision)) {
        refuse(*refused);
        return;
    }
    accepted_ = std::move(std::get<browser::Accepted>(decision));
    keep_alive_ = request.keep_alive();
    parser_->body_limit(accepted_.body_limit);
    if (parser_->is_done()) {
        on_body({});
        return;
    }
    stream_.expires_after(kTransferTimeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](error_code read_ec, std::size_t) { self->on_body(read_ec); });
}

void HttpSession::on_body(error_code ec) {
    if (ec == http::error::body_limit) {
        refuse({413, "Content Too Large", {}});
        return;
    }
    if (ec) {
        close();
        return;
    }
    route(parser_->release());
}

void HttpSession::route(http::request<http::string_body> request) {
    switch (accepted_.route) {
    case Route::page:
        serve_page(accepted_.rest);
        return;
    case Route::bridge:
        serve_bridge();
        return;
    case Route::events:
        start_events();
        return;
    case Route::invoke:
        invoke(std::move(accepted_.rest), std::move(request.body()));
        return;
    case Route::drag_start:
        drag(false);
        return;
    case Route::drag_toggle:
        drag(true);
        return;
    case Route::host_window:
        host_window();
        return;
    case Route::host_tray:
        host_tray(std::move(request.body()));
        return;
    case Route::host_drop:
        host_drop(request.body());
        return;
    case Route::host_listeners:
        host_listeners();
        return;
    }
    refuse({404, "Not Found", {}});
}

void HttpSession::serve_page(const std::string& path) {
    const browser::ServerIdentity& self = server_.identity();
    auto page = serve_page_request(server_.assets(), path, self.origin);
    if (!page) {
        send(make_response(500, "text/plain", "No page file answers this path."));
        return;
    }
    std::string body(page->body.begin(), page->body.end());
    if (page->key.ends_with(".html")) {
        // An absolute path, so a page served for a deeper fallback path still finds it.
        body = browser::inject_bridge_tag(body, "/" + self.token + "/bridge.js");
    }
    Response response = make_response(200, page->content_type, std::move(body));
    if (page->content_security_policy) {
        response.set(kCspHeaderName, *page->content_security_policy);
    }
    send(std::move(response));
}

void HttpSession::serve_bridge() {
    send(make_response(200, "text/javascript", std::string(bridge_script())));
}

void HttpSession::start_events() {
    stream_.expires_never();
    auto client = std::make_shared<SseClient>(stream_.release_socket(), server_);
    client->start();
}

void HttpSession::on_ui(std::function<void(const std::shared_ptr<PendingAnswer>&)> work) {
    auto pending = std::make_shared<PendingAnswer>(weak_from_this(), server_.gate());
    server_.hold(shared_from_this());
    stream_.expires_never(); // a picker may stay open for minutes
    const bool posted = server_.post_to_ui([pending, work = std::move(work)] {
        try {
            work(pending);
        } catch (...) {
            pending->deliver(200, browser::reply_body(false, "the command failed"));
        }
    });
    if (!posted) {
        pending->deliver(503, browser::reply_body(false, "the program is not running"));
    }
}

void HttpSession::invoke(std::string command, std::string args_json) {
    on_ui([handlers = server_.handlers(), command = std::move(command),
           args = std::move(args_json)](const std::shared_ptr<PendingAnswer>& pending) mutable {
        if (!handlers->on_command) {
            pending->deliver(200, browser::reply_body(false, "no command handler"));
            return;
        }
        PageReply reply = [pending](bool ok, std::string json_or_error) {
            pending->deliver(200, browser::reply_body(ok, json_or_error));
        };
        handlers->on_command(std::move(command), std::move(args), std::move(reply));
    });
}

void HttpSession::drag(bool toggle) {
    on_ui([handlers = server_.handlers(), toggle](const std::shared_ptr<PendingAnswer>& pending) {
        const auto& operation = toggle ? handlers->toggle_maximize : handlers->start_dragging;
        if (operation) {
            operation();
        }
        pending->deliver(200, browser::reply_body(true, "null"));
    });
}

void HttpSession::host_window() {
    on_ui([options = server_.options()](const std::shared_ptr<PendingAnswer>& pending) {
        std::string state = options->window_state_json ? options->window_state_json() : "null";
        pending->deliver(200, std::move(state));
    });
}

void HttpSession::host_tray(std::string body) {
    const auto value = json::parse(body);
    if (!value || !value->is_object()) {
        send(json_response(400, browser::reply_body(false, "expected a JSON object")));
        return;
    }
    on_ui([options = server_.options(),
           body = std::move(body)](const std::shared_ptr<PendingAnswer>& pending) mutable {
        if (options->tray_action) {
            options->tray_action(std::move(body));
        }
        pending->deliver(200, browser::reply_body(true, "null"));
    });
}

void HttpSession::host_drop(const std::string& body) {
    const auto value = json::parse(body);
    if (!value || !value->is_object()) {
        send(json_response(400, browser::reply_body(false, "expected a JSON object")));
        return;
    }
    server_.emit(kDragDropEvent, json::write(*value));
    send(json_response(200, browser::reply_body(true, "null")));
}

void HttpSession::host_listeners() {
    send(json_response(200, "{\"listeners\":" + std::to_string(server_.listeners()) + "}"));
}

HttpSession::Response HttpSession::make_response(unsigned status, std::string_view content_type,
                                                 std::string body) const {
    Response response{static_cast<http::status>(status), 11};
    response.set(http::field::content_type, content_type_header(content_type));
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.body() = std::move(body);
    return response;
}

void HttpSession::refuse(const browser::Refused& refusal) {
    Response response = make_response(refusal.status, "text/plain", std::string(refusal.reason));
    if (!refusal.allow.empty()) {
        response.set(http::field::allow, refusal.allow);
    }
    keep_alive_ = false; // the rest of the request is not read: the connection ends after this
    send(std::move(response));
}

void HttpSession::send(Response response) {
    response.keep_alive(keep_alive_);
    response.prepare_payload();
    response_ = std::move(response);
    stream_.expires_after(kTransferTimeout);
    http::async_write(stream_, response_, [self = shared_from_this()](error_code ec, std::size_t) {
        if (ec) {
            self->close();
        } else if (!self->response_.keep_alive()) {
            self->linger();
        } else {
            self->read_head();
        }
    });
}

void HttpSession::linger() {
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(kLingerTimeout);
    sink_.resize(kDrainChunk);
    drain();
}

void HttpSession::drain() {
    stream_.async_read_some(net::buffer(sink_),
                            [self = shared_from_this()](error_code ec, std::size_t n) {
                                self->drained_ += n;
                                if (ec || self->drained_ > kLingerLimit) {
                                    self->close();
                                    return;
                                }
                                self->drain();
                            });
}

void HttpSession::close() {
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
}

// ---------------------------------------------------------------------------------------------
// Server

std::optional<std::string> Server::start() {
    if (started_) {
        return "the browser host is already running";
    }
    auto token = browser::random_token();
    if (!token) {
        return "no random numbers for the page's address";
    }
    error_code ec;
    const tcp::endpoint endpoint(net::ip::address_v4::loopback(), options_->port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
        // No other program may bind this port beside us and take our connections.
        const BOOL exclusive = TRUE;
        ::setsockopt(acceptor_.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                     reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
        acceptor_.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor_.listen(net::socket_base::max_listen_connections, ec);
    }
    tcp::endpoint bound;
    if (!ec) {
        bound = acceptor_.local_endpoint(ec);
    }
    if (ec) {
        error_code ignored;
        acceptor_.close(ignored);
        return "cannot listen on 127.0.0.1:" + std::to_string(options_->port) + ": " + ec.message();
    }
    port_ = bound.port();
    identity_.token = std::move(*token);
    identity_.host = "127.0.0.1:" + std::to_string(port_);
    identity_.origin = "http://" + identity_.host;
    identity_.test_hooks = options_->test_hooks;

    accept_next();
    heartbeat_next();
    work_.emplace(ioc_.get_executor());
    try {
        for (int i = 0; i < kIoThreads; ++i) {
            threads_.emplace_back([this] {
                for (;;) {
                    try {
                        ioc_.run();
                        return;
                    } catch (...) {
                        // A handler failed (out of memory): its connection is gone; the server
                        // goes on serving the others.
                    }
                }
            });
        }
    } catch (const std::exception& e) {
        stop();
        return std::string("cannot start the server's threads: ") + e.what();
    }
    started_ = true;
    return std::nullopt;
}

void Server::stop() noexcept {
    gate_->close();
    work_.reset();
    ioc_.stop();
    for (std::thread& t : threads_) {
        if (t.joinable()) {
            t.join();
        }
    }
    threads_.clear();
    // Sockets are closed by their owners' destructors, while the io_context still exists;
    // handlers still queued in it are destroyed with it.
    std::vector<std::shared_ptr<SseClient>> clients;
    std::vector<std::shared_ptr<HttpSession>> pending;
    {
        std::lock_guard guard(sse_lock_);
        clients.swap(sse_clients_);
    }
    {
        std::lock_guard guard(pending_lock_);
        pending.swap(pending_);
    }
    clients.clear();
    pending.clear();
    error_code ec;
    acceptor_.close(ec);
}

void Server::accept_next() {
    acceptor_.async_accept(net::make_strand(ioc_), [this](error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor_.is_open()) {
            return;
        }
        if (ec) {
            // Out of sockets or memory: try again shortly rather than spin.
            accept_retry_.expires_after(std::chrono::milliseconds(100));
            accept_retry_.async_wait([this](error_code wait_ec) {
                if (!wait_ec) {
                    accept_next();
                }
            });
            return;
        }
        error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<HttpSession>(std::move(socket), *this)->run();
        accept_next();
    });
}

void Server::heartbeat_next() {
    heartbeat_.expires_after(options_->sse_heartbeat);
    heartbeat_.async_wait([this](error_code ec) {
        if (ec) {
            return;
        }
        broadcast(ping_, true);
        heartbeat_next();
    });
}

bool Server::broadcast(const std::shared_ptr<const std::string>& frame, bool check_stalls) {
    const auto now = Clock::now();
    std::lock_guard guard(sse_lock_);
    std::erase_if(sse_clients_, [&](const std::shared_ptr<SseClient>& client) {
        if (check_stalls && client->stalled(now)) {
            return true;
        }
        return !client->push(frame, options_->sse_queue_bytes);
    });
    return !sse_clients_.empty();
}

bool Server::emit(std::string_view event, std::string_view payload_json) {
    {
        std::lock_guard guard(sse_lock_);
        if (sse_clients_.empty()) {
            return false;
        }
    }
    return broadcast(std::make_shared<const std::string>(browser::sse_frame(event, payload_json)),
                     false);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// BrowserHost

struct BrowserHost::Impl {
    Impl(EmbeddedAssets assets, PageHandlers handlers, UiPost post, BrowserHostOptions options)
        : server(assets, std::move(handlers), std::move(post), std::move(options)) {}
    Server server;
};

BrowserHost::BrowserHost(EmbeddedAssets assets, PageHandlers handlers, UiPost post,
                         BrowserHostOptions options)
    : impl_(std::make_unique<Impl>(assets, std::move(handlers), std::move(post),
                                   std::move(options))) {}

BrowserHost::~BrowserHost() = default;

std::optional<std::string> BrowserHost::start() {
    return impl_->server.start();
}

std::string BrowserHost::page_url() const {
    const auto& self = impl_->server.identity();
    if (self.token.empty()) {
        return {};
    }
    return self.origin + "/" + self.token + "/";
}

std::uint16_t BrowserHost::port() const {
    return impl_->server.port();
}

bool BrowserHost::emit(std::string_view event, std::string payload_json) {
    try {
        return impl_->server.emit(event, payload_json);
    } catch (...) {
        // Out of memory: the event is lost, as it would be for a page that is not listening.
        return false;
    }
}

} // namespace kestrin::win32
