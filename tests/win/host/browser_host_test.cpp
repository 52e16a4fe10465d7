// The browser host under Wine: a real server on 127.0.0.1 in this process, a stand-in UI loop
// (a thread draining a queue), and a raw Winsock client that writes requests byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/embedded_assets.hpp"
#include "host/browser/bridge_script.hpp"
#include "host/browser/browser_host.hpp"
#include "host/browser/request_rules.hpp"
#include "win/host/http_test_client.hpp"

namespace kestrin::win32 {
namespace {

using test::HttpResponse;
using test::TestSocket;

// Every wait in these tests is bounded by this, so a broken host fails a test instead of hanging
// it.
constexpr auto kWait = std::chrono::seconds(20);

// The UI thread: runs posted work in order. It can be held, so a test can see work queue up
// while the UI thread is busy, and closed, after which posting fails as on a finished loop.
class FakeUi {
public:
    // thread_ is declared last, so the lock, condition variable, queue and flags are all
    // constructed before loop starts on the new thread.
    FakeUi() : thread_([this] { loop(); }) {}
    FakeUi(const FakeUi&) = delete;
    FakeUi& operator=(const FakeUi&) = delete;
    // Setting stopping_ ends loop at its next wake, even if work is still queued; that work is
    // dropped, not run.
    ~FakeUi() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Fails once stopping_ is set, as posting to a finished loop would; notify_all wakes both loop
    // and wait_queued.
    bool post(std::function<void()> work) {
        std::lock_guard guard(lock_);
        if (stopping_) {
            return false;
        }
        queue_.push_back(std::move(work));
        changed_.notify_all();
        return true;
    }
    // While held, loop takes no work, but post still queues it, which lets a test build up a
    // backlog.
    void hold() {
        std::lock_guard guard(lock_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard guard(lock_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Waits until `count` pieces of work wait in the queue.
    bool wait_queued(std::size_t count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, kWait, [&] { return queue_.size() >= count; });
    }
    [[nodiscard]] std::thread::id id() const { return thread_.get_id(); }

private:
    // Work runs one piece at a time in queue order, on this thread only, which is what the tests
    // check against ui_.id().
    void loop() {
        std::unique_lock guard(lock_);
        for (;;) {
            changed_.wait(guard, [&] { return stopping_ || (!held_ && !queue_.empty()); });
            if (stopping_) {
                return;
            }
            auto work = std::move(queue_.front());
            queue_.pop_front();
            // Wakes anyone waiting on the queue's size after it shrank.
            changed_.notify_all();
            // The lock is released while the work runs, so the work and other threads can post
            // meanwhile without deadlock.
            guard.unlock();
            work();
            // The callable and what it captured are destroyed here, before the lock is taken
            // again, so their destructors never run under lock_.
            work = nullptr;
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    bool held_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// What the page handlers saw, and how they answer: "echo" replies with its arguments, "fail"
// with an error, "later" from another thread, "silent" never, "keep" hands the reply to the
// test.
struct Recorder {
    // Guards every field below, since handlers run on the UI thread and on worker threads while
    // the test reads the results.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> calls; // "<command> <args>"
    // Set once any handler runs on a thread other than the fake UI thread, and never cleared.
    bool off_ui_thread = false;
    int drags = 0;
    int toggles = 0;
    std::vector<std::string> tray_bodies;
    // Threads that send the "later" replies; the destructor joins them.
    std::vector<std::thread> workers;
    // The reply of the last "keep" command, held until the test calls it.
    PageReply kept;

    ~Recorder() {
        for (auto& w : workers) {
            w.join();
        }
    }

    bool wait_for_kept() {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, kWait, [&] { return kept != nullptr; });
    }
};

class BrowserHostTest : public ::testing::Test {
protected:
    void start(BrowserHostOptions options = {}, bool ui_gone = false) {
        PageHandlers handlers;
        // "silent" matches no branch and never calls reply, so the host has to answer on its own.
        handlers.on_command = [this](std::string command, std::string args, PageReply reply) {
            std::lock_guard guard(rec_.lock);
            rec_.off_ui_thread |= std::this_thread::get_id() != ui_.id();
            rec_.calls.push_back(command + " " + args);
            if (command == "echo") {
                reply(true, args);
            } else if (command == "fail") {
                reply(false, "no \"such\" thing");
            } else if (command == "later") {
                // The reply is copied into a new thread, so it arrives from off the UI thread
                // while the handler has already returned.
                rec_.workers.emplace_back([reply] { reply(true, "\"late\""); });
            } else if (command == "keep") {
                rec_.kept = std::move(reply);
                rec_.changed.notify_all();
            }
        };
        handlers.start_dragging = [this] {
            std::lock_guard guard(rec_.lock);
            rec_.off_ui_thread |= std::this_thread::get_id() != ui_.id();
            ++rec_.drags;
        };
        handlers.toggle_maximize = [this] {
            std::lock_guard guard(rec_.lock);
            rec_.off_ui_thread |= std::this_thread::get_id() != ui_.id();
            ++rec_.toggles;
        };
        // With ui_gone every post fails, as if the UI loop had already ended.
        UiPost post = [this, ui_gone](std::function<void()> work) {
            return !ui_gone && ui_.post(std::move(work));
        };
        host_ = std::make_unique<BrowserHost>(embedded_assets(), std::move(handlers),
                                              std::move(post), std::move(options));
        // start returns an empty optional on success and an error text otherwise.
        const auto error = host_->start();
        ASSERT_FALSE(error) << *error;
        port_ = host_->port();
        const std::string url = host_->page_url();
        const std::string prefix = "http://127.0.0.1:" + std::to_string(port_) + "/";
        ASSERT_TRUE(url.starts_with(prefix)) << url;
        token_ = url.substr(prefix.size(), url.size() - prefix.size() - 1);
        ASSERT_EQ(url.back(), '/');
    }

    [[nodiscard]] std::string host_header() const { return "127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] std::string origin() const { return "http://" + host_header(); }
    [[nodiscard]] std::string path(std::string_view below) const {
        return "/" + token_ + "/" + std::string(below);
    }

    // A request with this server's Host header and, when there is a body, its length.
    [[nodiscard]] std::string request(std::string_view method, std::string_view target,
                                      std::vector<std::string> headers = {},
                                      std::string_view body = {}) const {
        std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
        // A caller's own "Host:" line replaces the automatic one; the "-Host" marker suppresses it
        // and is not sent itself, which yields a request with no Host at all.
        const bool own_host = std::none_of(headers.begin(), headers.end(), [](const auto& h) {
            return h.starts_with("Host:") || h == "-Host";
        });
        if (own_host) {
            text += "Host: " + host_header() + "\r\n";
        }
        for (const std::string& h : headers) {
            if (h != "-Host") {
                text += h + "\r\n";
            }
        }
        // Content-Length is added only for a non-empty body, so chunked cases append their body
        // after the head themselves.
        if (!body.empty()) {
            text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
        text += "\r\n";
        text += body;
        return text;
    }

    [[nodiscard]] std::string
    invoke_request(std::string_view command, std::string_view args,
                   std::string_view content_type = "application/json") const {
        // A command call as the page makes it: POST to __invoke/<command>, with a JSON content
        // type and this server's Origin.
        return request("POST", path("__invoke/" + std::string(command)),
                       {"Content-Type: " + std::string(content_type), "Origin: " + origin()}, args);
    }

    // One request on a fresh connection.
    std::optional<HttpResponse> exchange(const std::string& text) {
        // Yields nullopt if the connection or the send fails, so callers assert on the result
        // before using it.
        TestSocket socket(port_);
        if (!socket.connected() || !socket.send_all(text)) {
            return std::nullopt;
        }
        return socket.read_response();
    }

    // Opens the event stream and reads its response head; after that the host sends it every
    // event.
    std::unique_ptr<TestSocket> listen_events() {
        auto socket = std::make_unique<TestSocket>(port_);
        if (!socket->connected() || !socket->send_all(request("GET", path("__events"))) ||
            !socket->read_until("\r\n\r\n")) {
            return nullptr;
        }
        const std::string head = socket->buffer().substr(0, socket->buffer().find("\r\n\r\n"));
        // Drops the head and the blank line after it (4 bytes), so the buffer afterwards holds
        // event data only.
        socket->buffer().erase(0, head.size() + 4);
        EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
        EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos) << head;
        EXPECT_NE(head.find("Cache-Control: no-store"), std::string::npos) << head;
        return socket;
    }

    // Torn down in reverse: the server first, then the UI thread, then what the handlers saw.
    Recorder rec_;
    FakeUi ui_;
    std::unique_ptr<BrowserHost> host_;
    std::uint16_t port_ = 0;
    std::string token_;
};

void expect_no_cors(const HttpResponse& r) {
    EXPECT_FALSE(r.has_header_prefix("access-control-"));
}

TEST_F(BrowserHostTest, ServesThePageFilesBelowTheToken) {
    start();
    // The token is 32 lower-case hex characters.
    EXPECT_EQ(token_.size(), 32u);
    EXPECT_EQ(token_.find_first_not_of("0123456789abcdef"), std::string::npos) << token_;

    const auto page = exchange(request("GET", path("")));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->header("cache-control"), "no-store");
    expect_no_cors(*page);
    const auto csp = page->header("content-security-policy");
    ASSERT_TRUE(csp);
    EXPECT_NE(csp->find("connect-src ipc: " + origin() + ";"), std::string::npos) << *csp;
    EXPECT_NE(csp->find("script-src 'self' 'sha256-"), std::string::npos) << *csp;
    // The bridge comes first in <head>, before the page's own style sheet and script.
    const std::string tag = "<script src=\"/" + token_ + "/bridge.js\"></script>";
    const std::size_t head = page->body.find("<head>");
    ASSERT_NE(head, std::string::npos);
    // head + 6 is just past "<head>", so the tag must be the very first thing inside it.
    EXPECT_EQ(page->body.substr(head + 6, tag.size()), tag);
    EXPECT_LT(page->body.find(tag), page->body.find("app.js"));

    // A path that names no file falls back to the page, with its policy and the bridge.
    const auto fallback = exchange(request("GET", path("history")));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->status, 200);
    EXPECT_TRUE(fallback->header("content-security-policy"));
    EXPECT_NE(fallback->body.find(tag), std::string::npos);

    const auto css = exchange(request("GET", path("app.css")));
    ASSERT_TRUE(css);
    EXPECT_EQ(css->status, 200);
    EXPECT_EQ(css->header("content-type"), "text/css; charset=utf-8");
    EXPECT_FALSE(css->header("content-security-policy"));

    const auto bridge = exchange(request("GET", path("bridge.js")));
    ASSERT_TRUE(bridge);
    EXPECT_EQ(bridge->status, 200);
    EXPECT_EQ(bridge->header("content-type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(bridge->body, bridge_script());
    EXPECT_NE(bridge->body.find("__KESTRIN__"), std::string::npos);
}

TEST_F(BrowserHostTest, RefusesWhatIsNotTheOwnPageAndRunsNothing) {
    start();
    // A token of the right length that is not this run's.
    const std::string other_token(32, 'a');
    const std::string json = "Content-Type: application/json";
    const struct {
        const char* name;
        std::string text;
        int status;
    } cases[] = {
        {"no token", request("GET", "/"), 404},
        {"no token, an API path", request("POST", "/__invoke/echo", {json}, "{}"), 404},
        {"wrong token", request("GET", "/" + other_token + "/"), 404},
        {"token without its slash", request("GET", "/" + token_), 404},
        {"token cut short", request("GET", "/" + token_.substr(1) + "/"), 404},
        // A prefix of the token is no token: else a page could find it one character at a time.
        {"token without its last character",
         request("POST", "/" + token_.substr(0, token_.size() - 1) + "/__invoke/echo", {json},
                 "{}"),
         404},
        {"one-character token",
         request("POST", "/" + token_.substr(0, 1) + "/__invoke/echo", {json}, "{}"), 404},
        {"absolute-form target", request("GET", origin() + path("")), 400},
        {"foreign Host", request("POST", path("__invoke/echo"), {"Host: localhost:1", json}, "{}"),
         421},
        {"Host of another port", request("GET", path(""), {"Host: 127.0.0.1:1"}), 421},
        {"Host named localhost",
         request("GET", path(""), {"Host: localhost:" + std::to_string(port_)}), 421},
        {"no Host", request("GET", path(""), {"-Host"}), 421},
        {"two Host headers", request("GET", path(""), {"Host: " + host_header(), "Host: x"}), 421},
        {"foreign Origin",
         request("POST", path("__invoke/echo"), {json, "Origin: http://example.com"}, "{}"), 403},
        {"Origin null", request("POST", path("__invoke/echo"), {json, "Origin: null"}, "{}"), 403},
        {"Origin of another port",
         request("POST", path("__invoke/echo"), {json, "Origin: http://127.0.0.1:1"}, "{}"), 403},
        {"Origin localhost on a page GET",
         request("GET", path(""), {"Origin: http://localhost:" + std::to_string(port_)}), 403},
        {"two Origin headers, both this server's",
         request("POST", path("__invoke/echo"),
                 {json, "Origin: " + origin(), "Origin: " + origin()}, "{}"),
         403},
        {"this server's Origin, then a foreign one",
         request("POST", path("__invoke/echo"),
                 {json, "Origin: " + origin(), "Origin: http://example.com"}, "{}"),
         403},
        {"text/plain", invoke_request("echo", "{}", "text/plain"), 415},
        {"form", invoke_request("echo", "{}", "application/x-www-form-urlencoded"), 415},
        {"lookalike type", invoke_request("echo", "{}", "application/jsonx"), 415},
        {"no content type", request("POST", path("__invoke/echo"), {}, "{}"), 415},
        {"two content types",
         request("POST", path("__invoke/echo"), {json, "Content-Type: text/plain"}, "{}"), 415},
        {"declared body over the command limit",
         request("POST", path("__invoke/echo"),
                 {json, "Content-Length: " + std::to_string(8 * 1024 * 1024 + 1)}),
         413},
        {"declared body over the drag limit",
         request("POST", path("__drag/start"), {json, "Content-Length: 65537"}), 413},
        {"chunked body over the drag limit",
         request("POST", path("__drag/start"), {json, "Transfer-Encoding: chunked"}) + "11000\r\n" +
             std::string(0x11000, ' ') + "\r\n0\r\n\r\n",
         413},
        {"chunked body over the command limit",
         request("POST", path("__invoke/echo"), {json, "Transfer-Encoding: chunked"}) +
             "800001\r\n" + std::string(0x800001, ' ') + "\r\n0\r\n\r\n",
         413},
        {"chunked body over the command limit only in sum",
         request("POST", path("__invoke/echo"), {json, "Transfer-Encoding: chunked"}) +
             "400001\r\n" + std::string(0x400001, ' ') + "\r\n400000\r\n" +
             std::string(0x400000, ' ') + "\r\n0\r\n\r\n",
         413},
        {"GET on a command", request("GET", path("__invoke/echo")), 405},
        {"POST on a page file", request("POST", path("app.js"), {json}, "{}"), 405},
        {"GET on a drag operation", request("GET", path("__drag/start")), 405},
        {"POST on the event stream", request("POST", path("__events"), {json}, "{}"), 405},
        {"upper-case command", invoke_request("Echo", "{}"), 404},
        {"command with a digit", invoke_request("echo2", "{}"), 404},
        {"empty command", invoke_request("", "{}"), 404},
        {"command with a slash", invoke_request("echo/x", "{}"), 404},
        {"command of 65 letters", invoke_request(std::string(65, 'e'), "{}"), 404},
        {"unknown host path", request("GET", path("__nothing")), 404},
        {"window hook while hooks are off", request("GET", path("__host/window")), 404},
        {"tray hook while hooks are off",
         request("POST", path("__host/tray"), {json}, "{\"item\":\"quit\"}"), 404},
        {"drop hook while hooks are off",
         request("POST", path("__host/drop"), {json}, "{\"type\":\"drop\",\"paths\":[]}"), 404},
        {"listeners hook while hooks are off", request("GET", path("__host/listeners")), 404},
        {"head over 16 KiB", request("GET", path(""), {"X-Padding: " + std::string(20000, 'x')}),
         431},
        {"not HTTP", "HELLO\r\n\r\n", 400},
    };
    // Each case gets a fresh connection, because a refusal closes the one it came on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSocket socket(port_);
        ASSERT_TRUE(socket.connected());
        ASSERT_TRUE(socket.send_all(c.text));
        const auto response = socket.read_response();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        expect_no_cors(*response);
        // A refusal ends the connection: nothing of the rest of the request is taken as a
        // further request.
        EXPECT_EQ(response->header("connection"), "close");
        EXPECT_TRUE(socket.closed_by_peer());
    }
    // Every refused request was answered by the server alone; anything posted to the UI loop
    // would have run by the time this drag answers.
    ASSERT_EQ(
        exchange(request("POST", path("__drag/toggle"), {"Content-Type: application/json"}, "{}"))
            ->status,
        200);
    std::lock_guard guard(rec_.lock);
    EXPECT_TRUE(rec_.calls.empty());
    EXPECT_EQ(rec_.drags, 0);
    // The single toggle is the one just sent.
    EXPECT_EQ(rec_.toggles, 1);
}

TEST_F(BrowserHostTest, CommandsAnswerOnTheirConnectionWhicheverThreadReplies) {
    start();
    // All calls share this one connection; each response must come back before the next request is
    // sent.
    TestSocket socket(port_);
    ASSERT_TRUE(socket.connected());
    const struct {
        std::string text;
        std::string body;
    } calls[] = {
        {invoke_request("echo", "{\"a\":[1,2.5,\"x\"]}"), "{\"ok\":{\"a\":[1,2.5,\"x\"]}}"},
        {invoke_request("fail", "{}"), "{\"err\":\"no \\\"such\\\" thing\"}"},
        {invoke_request("later", "{}"), "{\"ok\":\"late\"}"},
        {invoke_request("silent", "{}"), "{\"err\":\"the command gave no reply\"}"},
        {invoke_request("echo", "[]", "Application/JSON; charset=UTF-8"), "{\"ok\":[]}"},
        // No Origin at all is the page's own same-origin request too.
        {request("POST", path("__invoke/echo?x=1"), {"Content-Type: application/json"}, "7"),
         "{\"ok\":7}"},
    };
    // All on one kept-alive connection.
    for (const auto& call : calls) {
        SCOPED_TRACE(call.text);
        ASSERT_TRUE(socket.send_all(call.text));
        const auto response = socket.read_response();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->header("content-type"), "application/json");
        EXPECT_EQ(response->header("cache-control"), "no-store");
        EXPECT_EQ(response->body, call.body);
        expect_no_cors(*response);
    }
    std::lock_guard guard(rec_.lock);
    EXPECT_EQ(rec_.calls, (std::vector<std::string>{"echo {\"a\":[1,2.5,\"x\"]}", "fail {}",
                                                    "later {}", "silent {}", "echo []", "echo 7"}));
    EXPECT_FALSE(rec_.off_ui_thread);
}

TEST_F(BrowserHostTest, CallsOnSeveralConnectionsRunOnTheUiThreadInArrivalOrder) {
    start();
    ui_.hold(); // the UI thread is busy: calls queue up, the server keeps taking them
    std::vector<std::unique_ptr<TestSocket>> sockets;
    for (int i = 0; i < 5; ++i) {
        sockets.push_back(std::make_unique<TestSocket>(port_));
        // The UI thread is held, so each call waits in the queue; waiting for i + 1 queued calls
        // before the next send fixes the arrival order.
        ASSERT_TRUE(sockets.back()->send_all(invoke_request("echo", std::to_string(i))));
        ASSERT_TRUE(ui_.wait_queued(static_cast<std::size_t>(i) + 1));
    }
    // Released, the UI thread runs the five calls in queue order, and each answer goes to the
    // socket it came from.
    ui_.release();
    for (int i = 0; i < 5; ++i) {
        const auto response = sockets[static_cast<std::size_t>(i)]->read_response();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, "{\"ok\":" + std::to_string(i) + "}");
    }
    std::lock_guard guard(rec_.lock);
    EXPECT_EQ(rec_.calls,
              (std::vector<std::string>{"echo 0", "echo 1", "echo 2", "echo 3", "echo 4"}));
}

TEST_F(BrowserHostTest, DragOperationsRunOnTheUiThread) {
    start();
    TestSocket socket(port_);
    // Two starts and a toggle, so the counts tell the operations apart.
    for (const char* op : {"__drag/start", "__drag/toggle", "__drag/start"}) {
        ASSERT_TRUE(
            socket.send_all(request("POST", path(op), {"Content-Type: application/json"}, "{}")));
        const auto response = socket.read_response();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, "{\"ok\":null}");
    }
    std::lock_guard guard(rec_.lock);
    EXPECT_EQ(rec_.drags, 2);
    EXPECT_EQ(rec_.toggles, 1);
    EXPECT_FALSE(rec_.off_ui_thread);
}

TEST_F(BrowserHostTest, AnswersUnavailableWhenTheUiLoopIsGone) {
    // Every post fails, so commands and drags are answered with 503 and no handler runs.
    start({}, /*ui_gone=*/true);
    for (const std::string& text :
         {invoke_request("echo", "{}"),
          request("POST", path("__drag/start"), {"Content-Type: application/json"}, "{}")}) {
        const auto response = exchange(text);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 503);
        EXPECT_TRUE(response->body.starts_with("{\"err\":")) << response->body;
    }
    std::lock_guard guard(rec_.lock);
    EXPECT_TRUE(rec_.calls.empty());
}

TEST_F(BrowserHostTest, EveryListeningPageGetsEachEventInOrder) {
    start();
    auto first = listen_events();
    auto second = listen_events();
    ASSERT_TRUE(first && second);
    // Five events that each test one thing about the frame: a JSON array, escaped quotes, line
    // breaks, an empty payload and a quote in the name.
    host_->emit("jobs", "[{\"id\":2},{\"id\":1}]");
    host_->emit("toast", "\"a \\\"b\\\"\"");
    host_->emit("settings", "{\n  \"a\": 1\r\n}");
    host_->emit("confirm-quit", "");
    host_->emit("quote\"name", "null");
    // Each event becomes one frame, data: ["name",payload]: an empty payload becomes null, a quote
    // in the name is escaped, and each line break in the payload, \n or \r\n, starts a new "data:
    // " line.
    const std::string expected = "data: [\"jobs\",[{\"id\":2},{\"id\":1}]]\n\n"
                                 "data: [\"toast\",\"a \\\"b\\\"\"]\n\n"
                                 "data: [\"settings\",{\ndata:   \"a\": 1\ndata: }]\n\n"
                                 "data: [\"confirm-quit\",null]\n\n"
                                 "data: [\"quote\\\"name\",null]\n\n";
    for (auto* socket : {first.get(), second.get()}) {
        // Both streams must receive all five frames, in emit order, with nothing else among them.
        ASSERT_TRUE(socket->read_until("[\"quote\\\"name\",null]\n\n")) << socket->buffer();
        EXPECT_EQ(socket->buffer(), expected);
    }
}

// emit tells whether any page took the event, so the program can keep what nobody heard for
// the page opened next; the test hook reports the open streams.
TEST_F(BrowserHostTest, EmitTellsWhetherAPageListens) {
    BrowserHostOptions options;
    options.test_hooks = true;
    start(std::move(options));
    // Counts the open event streams through the test hook; anything but a 200 reads as "no
    // answer".
    const auto listeners = [this] {
        const auto r = exchange(request("GET", path("__host/listeners")));
        return r && r->status == 200 ? r->body : std::string("no answer");
    };
    EXPECT_EQ(listeners(), "{\"listeners\":0}");
    EXPECT_FALSE(host_->emit("toast", "\"nobody\""));

    auto page = listen_events();
    ASSERT_TRUE(page);
    EXPECT_EQ(listeners(), "{\"listeners\":1}");
    EXPECT_TRUE(host_->emit("toast", "\"heard\""));
    ASSERT_TRUE(page->read_until("data: [\"toast\",\"heard\"]\n\n")) << page->buffer();
    EXPECT_EQ(page->buffer(), "data: [\"toast\",\"heard\"]\n\n");

    // Closing the socket ends the stream; the host notices only some time later, so the count is
    // polled until it drops.
    page.reset(); // the page goes away
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (listeners() != "{\"listeners\":0}" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(listeners(), "{\"listeners\":0}") << "the host never saw the page's stream close";
    EXPECT_FALSE(host_->emit("toast", "\"gone\""));
}

// With a 20 ms heartbeat, an idle stream soon receives two ping comment lines.
TEST_F(BrowserHostTest, IdleStreamsGetHeartbeats) {
    BrowserHostOptions options;
    options.sse_heartbeat = std::chrono::milliseconds(20);
    start(std::move(options));
    auto socket = listen_events();
    ASSERT_TRUE(socket);
    ASSERT_TRUE(socket->read_until(": ping\n\n: ping\n\n")) << socket->buffer();
}

TEST_F(BrowserHostTest, APageThatStopsReadingIsDroppedWithoutHoldingUpEmit) {
    BrowserHostOptions options;
    // The host queues at most 256 KiB for this page before dropping it.
    options.sse_queue_bytes = 256 * 1024;
    start(std::move(options));
    auto stalled = listen_events(); // never read again until the end
    ASSERT_TRUE(stalled);

    // Far more than the queue and both sockets' buffers can hold: emit must return anyway.
    const std::string payload = "\"" + std::string(64 * 1024, 'x') + "\"";
    // 768 events of 64 KiB each come to 48 MiB, far beyond the queue and the socket buffers.
    constexpr int kEvents = 768; // 48 MiB
    auto emitting = std::async(std::launch::async, [&] {
        for (int i = 0; i < kEvents; ++i) {
            host_->emit("jobs", payload);
        }
    });
    // If emit waited for the stalled page, the thread would never finish; 60 seconds is the bound.
    ASSERT_EQ(emitting.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "emit blocked on a page that does not read";

    // The host has closed the stalled stream: what was in flight arrives, then the end.
    std::size_t received = 0;
    EXPECT_TRUE(stalled->drain_to_close(received));
    // Receiving less than half of what was emitted shows the host dropped the stream rather than
    // delivering all of it.
    EXPECT_LT(received, static_cast<std::size_t>(kEvents) * payload.size() / 2);

    // Other pages are not affected.
    auto fresh = listen_events();
    ASSERT_TRUE(fresh);
    host_->emit("after", "\"none\"");
    EXPECT_TRUE(fresh->read_until("data: [\"after\",\"none\"]\n\n")) << fresh->buffer();
}

TEST_F(BrowserHostTest, TestHooksReachTheUiThreadAndThePage) {
    std::thread::id window_thread;
    std::vector<std::string> tray;
    BrowserHostOptions options;
    options.test_hooks = true;
    // Records the thread it runs on, to show the host calls it on the UI thread.
    options.window_state_json = [&] {
        window_thread = std::this_thread::get_id();
        return std::string("{\"exists\":true,\"visible\":false}");
    };
    options.tray_action = [&](std::string body) { tray.push_back(std::move(body)); };
    start(std::move(options));
    auto events = listen_events();
    ASSERT_TRUE(events);
    const std::string json = "Content-Type: application/json";

    const auto window = exchange(request("GET", path("__host/window")));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->status, 200);
    EXPECT_EQ(window->body, "{\"exists\":true,\"visible\":false}");
    EXPECT_EQ(window_thread, ui_.id());

    const auto tray_answer =
        exchange(request("POST", path("__host/tray"), {json}, "{\"item\":\"quit\"}"));
    ASSERT_TRUE(tray_answer);
    EXPECT_EQ(tray_answer->body, "{\"ok\":null}");
    EXPECT_EQ(tray, (std::vector<std::string>{"{\"item\":\"quit\"}"}));

    const auto drop = exchange(request("POST", path("__host/drop"), {json},
                                       "{\"type\": \"drop\",\n \"paths\": [\"C:\\\\a b\"]}"));
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->body, "{\"ok\":null}");
    // The drop body is forwarded as a __kestrin_drag_drop event, its JSON rewritten without the
    // whitespace of the request.
    const std::string frame =
        "data: [\"__kestrin_drag_drop\",{\"type\":\"drop\",\"paths\":[\"C:\\\\a b\"]}]\n\n";
    ASSERT_TRUE(events->read_until(frame)) << events->buffer();
    EXPECT_EQ(events->buffer(), frame);

    // An array, broken JSON and a bare string are each refused with 400.
    for (const char* bad : {"[1]", "{", "\"drop\""}) {
        const auto refused = exchange(request("POST", path("__host/drop"), {json}, bad));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << bad;
    }
    const auto refused_tray = exchange(request("POST", path("__host/tray"), {json}, "[]"));
    ASSERT_TRUE(refused_tray);
    EXPECT_EQ(refused_tray->status, 400);
    // The refused "[]" tray request never reached tray_action.
    EXPECT_EQ(tray.size(), 1u);
}

TEST_F(BrowserHostTest, AReplyAfterTheHostIsGoneIsHarmless) {
    start();
    TestSocket socket(port_);
    // The "keep" handler stores the reply instead of calling it, leaving the request open.
    ASSERT_TRUE(socket.send_all(invoke_request("keep", "{}")));
    ASSERT_TRUE(rec_.wait_for_kept());
    // Destroying the host closes the pending connection without an answer.
    host_.reset();
    EXPECT_TRUE(socket.closed_by_peer());
    PageReply reply;
    {
        std::lock_guard guard(rec_.lock);
        reply = std::move(rec_.kept);
    }
    // The reply outlived its host; calling it must do nothing harmful.
    reply(true, "1");
}

TEST_F(BrowserHostTest, EachRunHasItsOwnTokenAndStartsOnce) {
    start();
    BrowserHost other(embedded_assets(), {}, [](std::function<void()>) { return false; }, {});
    // A host started with a zero port gets a port and token of its own.
    ASSERT_FALSE(other.start());
    EXPECT_NE(other.page_url(), host_->page_url());
    EXPECT_NE(other.port(), host_->port());
    // start returns an error text when called a second time, and the first server still answers
    // afterwards.
    EXPECT_TRUE(host_->start()); // a second start is an error, and the first server goes on
    EXPECT_EQ(exchange(request("GET", path("app.css")))->status, 200);

    BrowserHostOptions same_port;
    same_port.port = port_;
    // A second host on a port already in use fails to start and has no page URL.
    BrowserHost clash(
        embedded_assets(), {}, [](std::function<void()>) { return false; }, std::move(same_port));
    EXPECT_TRUE(clash.start());
    EXPECT_TRUE(clash.page_url().empty());
}

// ---- the rules' text helpers ----------------------------------------------------------------

TEST(BrowserHostRules, BridgeTagGoesFirstIntoTheHead) {
    const std::string tag = "<script src=\"/t/bridge.js\"></script>";
    // The tag goes right after an opening <head> of any case and with attributes, never after
    // <header>; without <head> it follows <html>, then the doctype, and otherwise it goes first.
    const struct {
        const char* html;
        std::string expected;
    } cases[] = {
        {"<!DOCTYPE html><html><head><meta charset=utf-8></head></html>",
         "<!DOCTYPE html><html><head>" + tag + "<meta charset=utf-8></head></html>"},
        {"<HTML><HEAD lang=\"en\">\n<title>x</title>",
         "<HTML><HEAD lang=\"en\">" + tag + "\n<title>x</title>"},
        {"<html><header>no</header><head></head>",
         "<html><header>no</header><head>" + tag + "</head>"},
        {"<!doctype html><html lang=en><body>x", "<!doctype html><html lang=en>" + tag + "<body>x"},
        {"<!doctype html><p>x", "<!doctype html>" + tag + "<p>x"},
        {"<p>x", tag + "<p>x"},
        {"", tag},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(browser::inject_bridge_tag(c.html, "/t/bridge.js"), c.expected) << c.html;
    }
}

TEST(BrowserHostRules, ContentTypesThatCountAsJson) {
    // The media type counts as JSON whatever its case, spaces or parameters, but only if it is
    // exactly application/json.
    const struct {
        const char* type;
        bool json;
    } cases[] = {
        {"application/json", true},
        {"application/json; charset=utf-8", true},
        {"APPLICATION/Json ;charset=x", true},
        {" application/json ", true},
        {"application/jsonx", false},
        {"text/json", false},
        {"application/json-patch+json", false},
        {"", false},
        {"multipart/form-data", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(browser::is_json_media_type(c.type), c.json) << c.type;
    }
}

TEST(BrowserHostRules, ReplyBodies) {
    EXPECT_EQ(browser::reply_body(true, "[1]"), "{\"ok\":[1]}");
    // A success with an empty payload becomes null; an error text is escaped as a JSON string.
    EXPECT_EQ(browser::reply_body(true, ""), "{\"ok\":null}");
    EXPECT_EQ(browser::reply_body(false, "line\nbreak \"q\""),
              "{\"err\":\"line\\nbreak \\\"q\\\"\"}");
}

} // namespace
} // namespace kestrin::win32
