// The WebView2 backend's life in the real window "main", against a fake runtime: the order in
// which it brings the web view up (nothing navigates before the handlers, the request filter and
// the bridge exist), its settings, the window following (bounds, rendering only while shown, the
// nudge when a hidden window comes up, focus, the frame state), commands and events through
// the web view and whether a page listens to them, a crashed renderer reloaded, an unresponsive
// one only after a long spell, a crashed browser recreated, and every way the start can fail,
// each reported once with its reason.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fake_messages.hpp"
#include "fake_runtime.hpp"
#include "host/com_ptr.hpp"
#include "host/main_window.hpp"
#include "host/webview2/webview2_host.hpp"
#include "ui_queue.hpp"

namespace kestrin::win32::wv2 {
namespace {

using namespace testing;
using namespace std::chrono_literals;

using EnvironmentHandler = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

// One runtime's objects, as one bring-up gets them.
struct Runtime {
    // Raw pointers made by ledger.make in make_runtime; the struct only hands them around and
    // never deletes them.
    FakeEnvironment* environment = nullptr;
    FakeController* controller = nullptr;
    FakeWebView* webview = nullptr;
    FakeSettings* settings = nullptr;
};

// One on_command call as the handlers in make_host record it; the reply is kept so a test can
// answer later, as calls[0].reply(true, ...) does.
struct Call {
    std::string command;
    std::string args;
    PageReply reply;
};

// Returns the first index of `entry`, or log.size() when it is absent, so an order check such as
// position(a) < position(b) fails if a is missing. For log {"a","b"}, "b" gives 1 and "c" gives 2.
std::size_t position(const Log& log, const std::string& entry) {
    const auto it = std::find(log.begin(), log.end(), entry);
    return it == log.end() ? log.size() : static_cast<std::size_t>(it - log.begin());
}

// Relies on position's log.size() sentinel for an absent entry.
bool contains(const Log& log, const std::string& entry) {
    return position(log, entry) < log.size();
}

// Formats the current client rectangle the way the log records bounds, so a test can match against
// the window's real size. A 984 by 681 client area gives "bounds 0,0,984,681".
std::string client_bounds(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return "bounds " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom);
}

// Each test gets a real hidden main window, a fresh log and ledger, and a UI queue that runs only
// when the test calls ui.run().
class WebView2HostTest : public ::testing::Test {
protected:
    WebView2HostTest() {
        // EXPECT rather than ASSERT, because a fatal assertion cannot return out of a constructor;
        // every later test relies on window.hwnd() being valid.
        EXPECT_TRUE(window.create(GetModuleHandleW(nullptr), WindowConfig{}, nullptr, [] {}));
    }
    // The order matters: the host goes first so it lets go of what it holds, then each captured
    // environment handler is dropped, and only then does the ledger check its balance.
    ~WebView2HostTest() override {
        host.reset();
        for (auto& handler : environment_handlers) {
            handler->drop();
        }
        ledger.expect_balanced();
    }

    // The default limit of 30 s is long enough that no test ends by time unless it passes a
    // shorter one, as the 50 ms tests do.
    void make_host(std::chrono::milliseconds limit = 30s) {
        WebView2Options options;
        options.window = window.hwnd();
        options.user_data_folder = L"C:\\profile\\WebView2";
        // Work the host posts lands in the UiQueue, so nothing it defers runs until the test
        // drains it.
        options.post = ui.poster();
        options.bridge_script = "/*bridge*/";
        options.start_limit = limit;
        // The host reads time only from `clock`, which tests set by hand, so the
        // unresponsive-spell timings are exact rather than real.
        options.now = [this] { return clock; };
        // Logs the call, records the folder and keeps the handler in its own Held, so attempt i
        // can be answered later via environment_handler(i).
        options.create_environment = [this](const std::wstring& folder,
                                            EnvironmentHandler* handler) {
            log.push_back("create environment");
            folders.push_back(folder);
            environment_handlers.push_back(std::make_unique<Held<EnvironmentHandler>>());
            environment_handlers.back()->set(handler);
            // The result is the next queued HRESULT, or S_OK once the queue is empty.
            // create_results = {E_FAIL} fails only the first call.
            const HRESULT result = create_results.empty() ? S_OK : create_results.front();
            if (!create_results.empty()) {
                create_results.pop_front();
            }
            return result;
        };
        // Failures are collected rather than asserted, so tests can check that each one is
        // reported exactly once and with its text.
        options.on_failed = [this](std::string reason) { failures.push_back(std::move(reason)); };
        // Counted so tests can check that recreating the browser does not report ready a second
        // time.
        options.on_ready = [this] { ++ready; };
        PageHandlers handlers;
        handlers.on_command = [this](std::string command, std::string args, PageReply reply) {
            calls.push_back({std::move(command), std::move(args), std::move(reply)});
        };
        // The host is only built here; nothing reaches the runtime until a test calls start().
        host = std::make_unique<WebView2Host>(std::move(options), std::move(handlers));
    }

    // Built inner first, because the web view takes the settings and the controller takes the web
    // view. The name prefix keeps each runtime's objects apart in the ledger.
    Runtime make_runtime(const std::string& name) {
        Runtime r;
        r.settings = ledger.make<FakeSettings>(name + " settings");
        r.webview = ledger.make<FakeWebView>(name + " webview", log, r.settings);
        r.controller = ledger.make<FakeController>(name + " controller", log, r.webview);
        r.environment = ledger.make<FakeEnvironment>(name + " environment", log);
        return r;
    }

    // Null for an attempt that was never made, so bring_up's ASSERT_NE catches a missing
    // environment creation.
    EnvironmentHandler* environment_handler(std::size_t i) {
        return i < environment_handlers.size() ? environment_handlers[i]->get() : nullptr;
    }

    // The runtime answers: environment, controller, script; then the page's first load.
    void bring_up(const Runtime& r, std::size_t attempt = 0) {
        // Each stage's completion handler only exists after the host reacted to the previous one,
        // so each ASSERT_NE checks the host moved on before the test answers.
        ASSERT_NE(environment_handler(attempt), nullptr);
        environment_handler(attempt)->Invoke(S_OK, r.environment->get());
        ASSERT_NE(r.environment->controller_completed.get(), nullptr);
        r.environment->controller_completed.get()->Invoke(S_OK, r.controller->get());
        ASSERT_NE(r.webview->script_added.get(), nullptr);
        // Answering the script addition is the last step of bring-up; the order test shows
        // navigation starts only after this.
        r.webview->script_added.get()->Invoke(S_OK, L"script-1");
    }
    // Expects the host to let the page's own start URI through uncancelled.
    void navigate(const Runtime& r,
                  const std::wstring& uri = L"https://kestrin.example/index.html") {
        auto* args = ledger.make<FakeNavigationStarting>("starting", uri);
        r.webview->navigation_starting.get()->Invoke(r.webview->get(), args->get());
        EXPECT_FALSE(args->cancelled);
    }
    void completed(const Runtime& r, BOOL success = TRUE,
                   COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN) {
        auto* args = ledger.make<FakeNavigationCompleted>("completed", success, status);
        r.webview->navigation_completed.get()->Invoke(r.webview->get(), args->get());
        // Drains the UI queue so any work the host posts in response to the completion has run
        // before the caller checks.
        ui.run();
    }
    void crash(const Runtime& r, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
        auto* args = ledger.make<FakeProcessFailed>("failed", kind);
        // Drains the queue afterwards, so a reload or recreation the host defers shows in the log
        // straight away.
        r.webview->process_failed.get()->Invoke(r.webview->get(), args->get());
        ui.run();
    }
    // The page's bridge sends `json` as a message. The posted work it causes is left to the
    // caller's ui.run().
    void page_message(const Runtime& r, const wchar_t* json) {
        auto* args =
            ledger.make<FakeMessageArgs>("call", L"https://kestrin.example/index.html", json);
        // Unlike completed and crash, this does not drain the queue, so callers decide when
        // deferred work runs.
        EXPECT_EQ(r.webview->message.get()->Invoke(r.webview->get(), as_args(args)), S_OK);
    }
    // Full bring-up plus one successful first load; `attempt` picks which environment creation
    // answers, 1 after one recreation.
    void loaded(const Runtime& r, std::size_t attempt = 0) {
        bring_up(r, attempt);
        navigate(r);
        completed(r);
    }

    // Runs the window's messages and the posted work until the condition holds or 10 s pass.
    template <class Condition> bool pump_until(Condition condition) {
        // Uses real time, not `clock`, because the start limit runs on a real window timer.
        // MsgWaitForMultipleObjects waits up to 20 ms and wakes early on input, so the loop
        // neither spins nor sleeps past a message.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&message);
            }
            ui.run();
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        return condition();
    }

    Ledger ledger;
    Log log;
    UiQueue ui;
    MainWindow window;
    std::vector<std::wstring> folders;
    std::vector<std::unique_ptr<Held<EnvironmentHandler>>> environment_handlers;
    std::deque<HRESULT> create_results;
    std::vector<std::string> failures;
    std::vector<Call> calls;
    int ready = 0;
    std::chrono::steady_clock::time_point clock{}; // the time the host sees
    std::unique_ptr<WebView2Host> host;
};

// Walks bring-up one callback at a time, checking what the host asked for before navigation and
// the settings it applied.
TEST_F(WebView2HostTest, BringsTheWebViewUpInOrderAndNavigatesLast) {
    make_host();
    ASSERT_EQ(host->start(), std::nullopt);
    EXPECT_EQ(folders, (std::vector<std::wstring>{L"C:\\profile\\WebView2"}));
    // The runtime asks the completion handler for its interface.
    ComPtr<EnvironmentHandler> asked;
    EXPECT_EQ(environment_handler(0)->QueryInterface(EnvironmentHandler::kIid, asked.put_void()),
              S_OK);
    ComPtr<IUnknown> other;
    EXPECT_EQ(
        environment_handler(0)->QueryInterface(
            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::kIid, other.put_void()),
        E_NOINTERFACE);
    // Gives back the reference QueryInterface added before the handler is used any further.
    asked.reset();

    const Runtime r = make_runtime("first");
    environment_handler(0)->Invoke(S_OK, r.environment->get());
    EXPECT_EQ(r.environment->parent_window, window.hwnd());
    r.environment->controller_completed.get()->Invoke(S_OK, r.controller->get());
    // At this point the controller exists but the bridge script is not yet confirmed, so no
    // navigate entry may appear.
    EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const std::string& e) {
        return e.starts_with("navigate");
    })) << "nothing loads before the bridge is in place";
    r.webview->script_added.get()->Invoke(S_OK, L"script-1");

    const std::size_t navigated = position(log, "navigate https://kestrin.example/index.html");
    ASSERT_LT(navigated, log.size());
    // Navigation must be the very last thing logged after the script answer.
    EXPECT_EQ(navigated, log.size() - 1);
    for (const std::string& before : std::vector<std::string>{
             "background 255,6,7,13", "add NavigationStarting", "add NavigationCompleted",
             "add NewWindowRequested", "add WebMessageReceived", "add WebResourceRequested",
             "filter https://kestrin.example/* 0", "add ProcessFailed", "script /*bridge*/",
             client_bounds(window.hwnd()), "invisible"}) {
        EXPECT_LT(position(log, before), navigated) << before;
    }
    // The filter is added only after the request handler is attached.
    EXPECT_LT(position(log, "add WebResourceRequested"),
              position(log, "filter https://kestrin.example/* 0"));

    const std::map<std::string, BOOL> expected = {
        {"IsScriptEnabled", TRUE},
        {"IsWebMessageEnabled", TRUE},
        {"AreDefaultScriptDialogsEnabled", TRUE},
        {"IsStatusBarEnabled", FALSE},
        {"AreDefaultContextMenusEnabled", FALSE},
        {"AreHostObjectsAllowed", FALSE},
        {"IsZoomControlEnabled", FALSE},
        {"IsBuiltInErrorPageEnabled", TRUE},
        {"AreDevToolsEnabled", FALSE},
        {"AreBrowserAcceleratorKeysEnabled", FALSE},
        {"IsPinchZoomEnabled", FALSE},
        {"IsSwipeNavigationEnabled", FALSE},
    };
    EXPECT_EQ(r.settings->values, expected);

    navigate(r);
    completed(r);
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(failures.empty());
    // The first thing posted to a loaded page is the frame state; the window starts restored, so
    // it is resizable.
    EXPECT_EQ(r.webview->posted,
              (std::vector<std::string>{R"({"kind":"frame","resizable":true})"}));
}

TEST_F(WebView2HostTest, NavigationAwayAndNewWindowsAreRefused) {
    make_host();
    ASSERT_EQ(host->start(), std::nullopt);
    const Runtime r = make_runtime("first");
    loaded(r);
    for (const wchar_t* uri : {L"https://evil.example/", L"file:///C:/Users/me/photo.jpg",
                               L"https://kestrin.example.evil.com/", L"about:blank"}) {
        auto* args = ledger.make<FakeNavigationStarting>("away", uri);
        r.webview->navigation_starting.get()->Invoke(r.webview->get(), args->get());
        EXPECT_TRUE(args->cancelled) << FakeWebView::narrow(uri);
    }
    auto* popup = ledger.make<FakeNewWindow>("popup");
    r.webview->new_window.get()->Invoke(r.webview->get(), popup->get());
    // A new-window request is marked handled, so the runtime opens no window of its own.
    EXPECT_TRUE(popup->handled);
}

TEST_F(WebView2HostTest, TheWebViewFollowsTheWindow) {
    make_host();
    ASSERT_EQ(host->start(), std::nullopt);
    const Runtime r = make_runtime("first");
    loaded(r);
    ASSERT_FALSE(IsWindowVisible(window.hwnd()));

    // Shown for the first time after loading hidden: bounds again, then off and on.
    log.clear();
    window.show();
    // At least three entries: bounds, then invisible, then visible.
    ASSERT_GE(log.size(), 3u);
    const std::size_t on = position(log, "visible");
    ASSERT_LT(on, log.size());
    // The nudge is the visible entry with invisible immediately before it.
    EXPECT_EQ(log[on - 1], "invisible");
    EXPECT_LT(position(log, client_bounds(window.hwnd())), on - 1);

    log.clear();
    SetWindowPos(window.hwnd(), nullptr, 0, 0, 1000, 720,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    EXPECT_TRUE(contains(log, client_bounds(window.hwnd()))) << client_bounds(window.hwnd());
    EXPECT_FALSE(contains(log, "invisible")) << "a resize of a shown window is no nudge";

    log.clear();
    // Minimizing must stop rendering without any visible entry following it.
    window.minimize();
    EXPECT_TRUE(contains(log, "invisible"));
    EXPECT_FALSE(contains(log, "visible"));
    log.clear();
    window.unminimize();
    EXPECT_TRUE(contains(log, "visible"));

    r.webview->posted.clear();
    window.maximize();
    window.unmaximize();
    // A maximized window reports resizable false and a restored one true, each as its own frame
    // message.
    EXPECT_EQ(r.webview->posted,
              (std::vector<std::string>{R"({"kind":"frame","resizable":false})",
                                        R"({"kind":"frame","resizable":true})"}));

    log.clear();
    // Clearing focus first makes the second SetFocus a real focus change that the host must pass
    // on.
    SetFocus(nullptr);
    SetFocus(window.hwnd());
    EXPECT_TRUE(contains(log, "focus 0"));

    const int moves = r.controller->moved;
    SetWindowPos(window.hwnd(), nullptr, 40, 30, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
    // Only the move count is checked, since a move without a resize changes no client bounds.
    EXPECT_GT(r.controller->moved, moves);

    log.clear();
    window.hide();
    EXPECT_TRUE(contains(log, "invisible"));
}

TEST_F(WebView2HostTest, ALoadWhileShownIsNudgedToo) {
    // The window is shown before the host exists, so the host's first look at it already finds it
    // visible.
    window.show();
    make_host();
    ASSERT_EQ(host->start(), std::nullopt);
    const Runtime r = make_runtime("first");
    bring_up(r);
    EXPECT_FALSE(contains(log, "invisible")) << "a shown window's web view renders from the start";
    navigate(r);
    log.clear();
    completed(r);
    // Even when shown from the start, a completed first load gets the nudge: invisible immediately
    // followed by visible.
    EXPECT_EQ(position(log, "invisible") + 1, position(log, "visible"));
}

TEST_F(WebView2HostTest, CommandsEventsAndRepliesTravelAsWebMessages) {
    make_host();
    // Before start there is no web view; after ui.run nothing must still be pending to reach the
    // page later.
    host->emit("jobs", "[]"); // nothing to show it yet: dropped
    ui.run();
    ASSERT_EQ(host->start(), std::nullopt);
    const Runtime r = make_runtime("first");
    loaded(r);
    r.webview->posted.clear();

    host->emit("jobs", R"([{"id":1}])");
    // emit defers the post to the UI thread, so nothing reaches the web view until ui.run().
    EXPECT_TRUE(r.webview->posted.empty());
    ui.run();
    // An event travels as a two-element JSON array: the name, then the payload inserted as raw
    // JSON.
    EXPECT_EQ(r.webview->posted, (std::vector<std::string>{R"(["jobs",[{"id":1}]])"}));

    page_message(r, LR"({"kind":"invoke","id":12,"command":"bootstrap","args":"{}"})");
    ui.run();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].command, "bootstrap");
    // The reply carries the request's id 12 and, for ok = true, the payload under "ok".
    calls[0].reply(true, R"({"version":"1.1.1"})");
    ui.run();
    EXPECT_EQ(r.webview->posted.back(), R"({"kind":"reply","id":12,"ok":{"version":"1.1.1"}})");
}

TEST_F(WebView2HostTest, ACrashedRendererIsReloadedAndACrashedBrowserRecreated) {
    make_host();
    ASSERT_EQ(host->start(), std::nullopt);
    const Runtime first = make_runtime("first");
    loaded(first);

    crash(first, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    // A renderer that exited is reloaded, and the reload is the last thing logged.
    EXPECT_EQ(log.back(), "reload");
    log.clear();
    crash(first, COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED);
    // An exited frame renderer leaves the page alone: nothing at all is logged.
    EXPECT_TRUE(log.empty());

    crash(first, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    // A browser crash closes the old controller and immediately starts a second environment
    // creation.
    EXPECT_EQ(log, (Log{"close", "create environment"}));
    ASSERT_EQ(folders.size(), 2u);
    const Runtime second = make_runtime("second");
    loaded(second, 1);
    EXPECT_TRUE(contains(log, "navigate https://kestrin.example/index.html"));
    EXPECT_EQ(ready, 1) << "ready is told once";
    EXPECT_TRUE(failures.empty());

    // The dead runtime's late events change nothing; events go to the new web view.
    first.webview->posted.clear();
    // Events from the first runtime after recreation must not reach or affect the new one.
    completed(first);
    host->emit("jobs", "[]");
    ui.run();
    EXPECT_TRUE(first.webview->posted.empty());
    EXPECT_EQ(second.webview->posted.back(), R"(["jobs",[]])");
}

// A busy machine makes the renderer report itself unresponsive every few seconds; reloading
// would lose the page's state each time. Only a spell of reports that lasts 30 s reloads the
// page, once; a quiet gap or a message from the page ends the spell.
TEST_F(WebView2HostTest, AnUnresponsiveRendererIsReloadedOnlyAfterALongSpellAndOnce) {
    make_host();
    ASSERT_EQ(host->start(), std::nullopt);
    const Runtime r = make_runtime("first");
    loaded(r);
    // Each step sets the clock to at_s, delivers one event and says whether exactly one reload
    // follows.
    enum class What { unresponsive, message, exited };
    const struct {
        int at_s;
        What what;
        bool reloads;
    } steps[] = {
        {0, What::unresponsive, false},
        {5, What::unresponsive, false},
        {10, What::unresponsive, false},
        {15, What::unresponsive, false},
        {20, What::unresponsive, false},
        {25, What::unresponsive, false},
        {30, What::unresponsive, true},
        {35, What::unresponsive, false}, // once per spell
        {40, What::unresponsive, false},
        {50, What::unresponsive, false},
        {60, What::unresponsive, false},
        {70, What::unresponsive, false},
        // A quiet gap longer than the runtime's repeat: a new spell.
        {100, What::unresponsive, false},
        {110, What::unresponsive, false},
        {125, What::unresponsive, false},
        {130, What::unresponsive, true},
        // The page answering ends a spell.
        {200, What::unresponsive, false},
        {210, What::unresponsive, false},
        {220, What::message, false},
        {225, What::unresponsive, false},
        {235, What::unresponsive, false},
        {245, What::unresponsive, false},
        {255, What::unresponsive, true},
        // A renderer that is gone is reloaded at once.
        {260, What::exited, true},
        {261, What::exited, true},
    };
    // Counts reloads in the whole log, so each step compares the count before and after.
    const auto reloads = [this] { return std::count(log.begin(), log.end(), "reload"); };
    const auto start = clock;
    for (const auto& step : steps) {
        SCOPED_TRACE("at " + std::to_string(step.at_s) + " s");
        // Worked case: reports at 0, 5, ..., 30 s form one spell. At 30 s the spell has lasted 30
        // s and reloads. 35 to 70 s stay in the same spell, so no second reload. The gap from 70
        // to 100 s starts a new spell, which reloads at 130 s even though it held a 15 s gap
        // between 110 and 125 s.
        clock = start + std::chrono::seconds(step.at_s);
        const auto before = reloads();
        switch (step.what) {
        case What::unresponsive:
            crash(r, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
            break;
        case What::exited:
            crash(r, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
            break;
        case What::message:
            // After the message at 220 s the next spell starts at 225 s and reloads at 255 s, 30 s
            // later.
            page_message(r, LR"({"kind":"invoke","id":1,"command":"keep_open","args":"{}"})");
            ui.run();
            break;
        }
        EXPECT_EQ(reloads() - before, step.reloads ? 1 : 0);
    }
}

// emit tells the program whether a page listens, so what nobody would hear is kept for the
// next page: not before the page is up, not while it loads again (until its bridge speaks or
// the load completes), not after its renderer died or the browser went away.
TEST_F(WebView2HostTest, EmitTellsWhetherAPageListens) {
    // Before start nobody listens, so emit reports false.
    make_host();
    EXPECT_FALSE(host->emit("toast", "\"early\""));
    ASSERT_EQ(host->start(), std::nullopt);
    const Runtime r = make_runtime("first");
    bring_up(r);
    navigate(r);
    EXPECT_FALSE(host->emit("toast", "\"loading\""));
    completed(r);
    EXPECT_TRUE(host->emit("toast", "\"loaded\""));

    navigate(r); // a reload
    // A new navigation means the old page is gone; until the bridge speaks or the load completes,
    // emit reports false.
    EXPECT_FALSE(host->emit("toast", "\"reloading\""));
    page_message(r, LR"({"kind":"invoke","id":1,"command":"bootstrap","args":"{}"})");
    EXPECT_TRUE(host->emit("toast", "\"bridge up\""));
    completed(r);

    crash(r, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    // An unresponsive renderer still has its page, so emit keeps reporting true.
    EXPECT_TRUE(host->emit("toast", "\"late\"")) << "a stuck page still listens";
    crash(r, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    EXPECT_FALSE(host->emit("toast", "\"crashed\""));
    navigate(r);
    completed(r);
    EXPECT_TRUE(host->emit("toast", "\"reloaded\""));
    crash(r, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    // After the browser exit only the toasts emitted while a page listened reach this web view.
    EXPECT_FALSE(host->emit("toast", "\"browser gone\""));

    // Drains everything emit deferred, so the list holds exactly what was posted to this web view.
    ui.run();
    std::vector<std::string> toasts;
    for (const std::string& posted : r.webview->posted) {
        if (posted.starts_with(R"(["toast",)")) {
            toasts.push_back(posted);
        }
    }
    EXPECT_EQ(toasts, (std::vector<std::string>{R"(["toast","loaded"])", R"(["toast","bridge up"])",
                                                R"(["toast","late"])", R"(["toast","reloaded"])"}));
}

TEST_F(WebView2HostTest, ABrowserThatKeepsCrashingEndsTheBackend) {
    make_host();
    ASSERT_EQ(host->start(), std::nullopt);
    std::vector<Runtime> runtimes;
    // Each round brings up runtime i on attempt i and crashes its browser; only the fourth crash
    // ends the backend.
    for (std::size_t i = 0; i < 4; ++i) {
        runtimes.push_back(make_runtime("runtime " + std::to_string(i)));
        loaded(runtimes.back(), i);
        crash(runtimes.back(), COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    }
    // Four environment creations in total: the fourth crash starts no fifth.
    EXPECT_EQ(folders.size(), 4u);
    // The failure is reported once, naming the count.
    EXPECT_EQ(failures, (std::vector<std::string>{"the WebView2 browser process failed 4 times"}));
}

// A creation call that fails at once is returned by start(); 0x80004005 is E_FAIL.
TEST_F(WebView2HostTest, AStartThatFailsAtOnceIsTheCallersToReport) {
    create_results = {E_FAIL};
    make_host();
    const std::optional<std::string> error = host->start();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("the WebView2 environment could not be created: 0x80004005"))
        << *error;
    ui.run();
    // Draining the queue checks that no on_failed call was also posted and that no retry was made.
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(folders.size(), 1u);
}

TEST_F(WebView2HostTest, AFailedEnvironmentIsTriedOnceMoreThenReported) {
    make_host();
    ASSERT_EQ(host->start(), std::nullopt);
    // The first asynchronous failure is retried, but only from posted work.
    environment_handler(0)->Invoke(E_ACCESSDENIED, nullptr);
    EXPECT_EQ(folders.size(), 1u) << "the retry runs outside the callback";
    ui.run();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_TRUE(failures.empty());
    environment_handler(1)->Invoke(E_ACCESSDENIED, nullptr);
    ui.run();
    EXPECT_EQ(folders.size(), 2u);
    ASSERT_EQ(failures.size(), 1u);
    // The second failure is reported; 0x80070005 is E_ACCESSDENIED.
    EXPECT_TRUE(
        failures[0].starts_with("the WebView2 environment could not be created: 0x80070005"))
        << failures[0];
    // A late answer of an abandoned attempt changes nothing.
    const Runtime late = make_runtime("late");
    // The first, abandoned attempt answers late with a working environment; the host must not
    // create a controller from it.
    environment_handler(0)->Invoke(S_OK, late.environment->get());
    ui.run();
    EXPECT_FALSE(contains(log, "create controller"));
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(WebView2HostTest, AnInvalidStateIsNotRetried) {
    make_host();
    ASSERT_EQ(host->start(), std::nullopt);
    // ERROR_INVALID_STATE as an HRESULT is 0x8007139F, which the report must contain; it is
    // reported without a second creation.
    environment_handler(0)->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
    ui.run();
    EXPECT_EQ(folders.size(), 1u);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("0x8007139F"), std::string::npos) << failures[0];
}

TEST_F(WebView2HostTest, AFailedControllerStartsOverFromANewEnvironment) {
    make_host();
    ASSERT_EQ(host->start(), std::nullopt);
    const Runtime broken = make_runtime("broken");
    environment_handler(0)->Invoke(S_OK, broken.environment->get());
    // A failed controller does not retry the controller alone; the next ui.run starts a second
    // environment creation.
    broken.environment->controller_completed.get()->Invoke(E_FAIL, nullptr);
    ui.run();
    ASSERT_EQ(folders.size(), 2u);
    const Runtime good = make_runtime("good");
    loaded(good, 1);
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(failures.empty());
}

TEST_F(WebView2HostTest, AFirstPageThatDoesNotLoadEndsTheBackend) {
    make_host();
    ASSERT_EQ(host->start(), std::nullopt);
    const Runtime r = make_runtime("first");
    bring_up(r);
    navigate(r);
    // A cancelled navigation means another one replaced it, so it is not a failure.
    completed(r, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    EXPECT_TRUE(failures.empty()) << "a navigation replaced by another is no failure";
    // Any other failure of the first load ends the backend; the status value is passed through
    // only to appear in the text.
    completed(r, FALSE, static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(6));
    EXPECT_EQ(failures, (std::vector<std::string>{"the page did not load (web error 6)"}));
    // Ending the backend closes the controller last, and ready is never reported.
    EXPECT_EQ(log.back(), "close");
    EXPECT_EQ(ready, 0);
    // After the end, emit must post nothing to the closed web view.
    host->emit("jobs", "[]");
    ui.run();
    EXPECT_TRUE(r.webview->posted.empty());
}

TEST_F(WebView2HostTest, AStartThatTakesTooLongEndsTheBackend) {
    // A 50 ms limit on a real timer, reached by pumping real messages.
    make_host(50ms);
    ASSERT_EQ(host->start(), std::nullopt);
    ASSERT_TRUE(pump_until([this] { return !failures.empty(); }));
    EXPECT_EQ(failures, (std::vector<std::string>{
                            "the WebView2 runtime did not bring the page up within 50 ms"}));
    const Runtime late = make_runtime("late");
    // An answer arriving after the time limit must not create a controller.
    environment_handler(0)->Invoke(S_OK, late.environment->get());
    ui.run();
    EXPECT_FALSE(contains(log, "create controller"));
}

TEST_F(WebView2HostTest, ALoadedPageIsNotEndedByTheTimeLimit) {
    // The page loads well within 50 ms, and 200 ms of pumping afterwards shows the limit no longer
    // applies.
    make_host(50ms);
    ASSERT_EQ(host->start(), std::nullopt);
    const Runtime r = make_runtime("first");
    loaded(r);
    // The timer is gone: a WM_TIMER of its id (had one been queued) changes nothing.
    const auto deadline = std::chrono::steady_clock::now() + 200ms;
    pump_until([&] { return std::chrono::steady_clock::now() > deadline; });
    EXPECT_TRUE(failures.empty());
}

TEST_F(WebView2HostTest, ClosingTheHostClosesTheWebView) {
    make_host();
    ASSERT_EQ(host->start(), std::nullopt);
    const Runtime r = make_runtime("first");
    loaded(r);
    log.clear();
    // Destroying the host closes the controller and logs nothing else.
    host.reset();
    EXPECT_EQ(log, (Log{"close"}));
    // After the host is gone, showing the window must log nothing.
    window.show(); // the window is no longer followed
    EXPECT_EQ(log, (Log{"close"}));
}

} // namespace
} // namespace kestrin::win32::wv2
