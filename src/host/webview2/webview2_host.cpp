/*
 * Hosts a WebView2 web view inside an existing Win32 window and brings it up in stages tracked by
 * Impl's phase: an environment, then a controller, then the bridge script, then navigation to the
 * start page. Each asynchronous completion and event handler holds a weak pointer and the epoch it
 * was made in, and acts only if the Impl still exists and the epoch is unchanged, so failing or
 * starting over (both raise the epoch) silences every older callback. Deferred work and failure
 * reports go through options.post, outside the runtime's callbacks. The window is subclassed so
 * that sizing, moving, visibility, focus and the start timer reach the controller, while the
 * MessageRouter built in the constructor carries page messages both ways. start must be called
 * once for anything to happen.
 */
#include "host/webview2/webview2_host.hpp"

#include <commctrl.h>

#include <atomic>
#include <utility>

#include "host/com_ptr.hpp"
#include "host/webview2/handlers.hpp"
#include "host/webview2/navigation_guard.hpp"
#include "host/webview2/page_origin.hpp"
#include "host/webview2/page_requests.hpp"
#include "host/webview2/unresponsive_spell.hpp"
#include "host/wide_text.hpp"

namespace kestrin::win32::wv2 {
namespace {

// Identifies this subclass on the window; SetWindowSubclass and RemoveWindowSubclass must pass the
// same id.
constexpr UINT_PTR kSubclassId = 0x4b435732;   // "KCW2"
// Id of the timer that bounds a bring-up; on_window_message matches it against WM_TIMER's wparam
// and passes every other timer on.
constexpr UINT_PTR kStartTimerId = 0x4b435754; // "KCWT"
// Attempts at an environment and its controller in one bring-up (the loader's own retry).
constexpr int kEnvironmentAttempts = 2;
// Browser processes recreated after dying, for the program's whole run.
constexpr int kRecreations = 3;
// "Unresponsive" reports further apart than this belong to different spells (the runtime
// repeats them every few seconds while the renderer stays stuck).
constexpr auto kUnresponsiveGap = std::chrono::seconds(15);

// The one result for which retry_or_fail gives up at once instead of trying a new environment.
const HRESULT kInvalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

} // namespace

// Gives the hit-test code that start_resize posts as WM_NCLBUTTONDOWN's wparam, so the system
// sizes from that edge; a value outside the enum yields HTNOWHERE.
LRESULT hit_test_for_edge(ResizeEdge edge) noexcept {
    switch (edge) {
    case ResizeEdge::n:
        return HTTOP;
    case ResizeEdge::s:
        return HTBOTTOM;
    case ResizeEdge::e:
        return HTRIGHT;
    case ResizeEdge::w:
        return HTLEFT;
    case ResizeEdge::ne:
        return HTTOPRIGHT;
    case ResizeEdge::nw:
        return HTTOPLEFT;
    case ResizeEdge::se:
        return HTBOTTOMRIGHT;
    case ResizeEdge::sw:
        return HTBOTTOMLEFT;
    }
    return HTNOWHERE;
}

// Owned through a shared_ptr made by the host's constructor, so weak_from_this works and every
// callback can hold a weak pointer instead of keeping this alive.
struct WebView2Host::Impl : std::enable_shared_from_this<Impl> {
    // A bring-up runs idle, environment, controller, script, loading, ready; failed is final.
    // start accepts only idle, send only loading or ready, and the start timer fails anything not
    // yet ready.
    enum class Phase { idle, environment, controller, script, loading, ready, failed };

    // Relies on declaration order: options is declared before unresponsive, so it is already moved
    // in when unresponsive reads its limit.
    explicit Impl(WebView2Options o)
        : options(std::move(o)), unresponsive(options.unresponsive_limit, kUnresponsiveGap) {}

    WebView2Options options;
    std::unique_ptr<MessageRouter> router;
    Phase phase = Phase::idle;
    unsigned epoch = 0; // callbacks of an earlier bring-up are ignored
    // Counts failed environment or controller attempts in the current bring-up; reset when the
    // page is ready and when a recreation begins.
    int attempts = 0;
    // Never reset, so it limits browser-process deaths over the whole run.
    int recreations = 0;
    // Keeps on_ready to a single report, even when later recreations reach ready again.
    bool ready_reported = false;
    // Lets unsubclass run from both WM_NCDESTROY and the destructor while removing the subclass at
    // most once.
    bool subclassed = false;
    bool rendering = false; // what the controller was last told about its visibility
    // The frame state last sent to the page; empty means the next send_frame_state sends whatever
    // it finds.
    std::optional<bool> resizable_sent;
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webview;
    UnresponsiveSpell unresponsive;
    // Whether a page listens to events: read by emit on any thread, written on the UI thread.
    std::atomic<bool> listening{false};

    [[nodiscard]] HWND window() const noexcept { return options.window; }
    // An injected clock, when given, drives the unresponsive-spell timing instead of the steady
    // clock.
    [[nodiscard]] std::chrono::steady_clock::time_point now() const {
        return options.now ? options.now() : std::chrono::steady_clock::now();
    }

    // The page answered: it listens, and it is not stuck.
    void heard_from_page() noexcept {
        listening = true;
        unresponsive.end();
    }

    // Runs the member later on the UI thread, if this still exists then and nothing has
    // started over in between.
    template <class Fn> void later(Fn fn) {
        // start refuses to begin without post, so here the work is only dropped, never run inline.
        if (!options.post) {
            return;
        }
        (void)options.post([weak = weak_from_this(), at = epoch, fn = std::move(fn)]() mutable {
            if (const std::shared_ptr<Impl> self = weak.lock(); self && self->epoch == at) {
                fn(*self);
            }
        });
    }

    // ---- bringing the web view up --------------------------------------------------------

    std::optional<std::string> begin_environment() {
        // Raising the epoch first makes every callback of an earlier bring-up, still pending in
        // the runtime, a no-op.
        const unsigned at = ++epoch;
        phase = Phase::environment;
        ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler =
            make_handler<EnvironmentCompleted>(
                [weak = weak_from_this(), at](HRESULT hr, ICoreWebView2Environment* created) {
                    if (const std::shared_ptr<Impl> self = weak.lock(); self && self->epoch == at) {
                        self->on_environment(hr, created);
                    }
                    return S_OK;
                });
        // Only a synchronous failure is returned here; the asynchronous result arrives in
        // on_environment. Callers choose: start returns the message, the others pass it to fail.
        const HRESULT hr = options.create_environment(options.user_data_folder, handler.get());
        if (FAILED(hr)) {
            return "the WebView2 environment could not be created: " + hresult_text(hr);
        }
        return std::nullopt;
    }

    // Another attempt from a new environment, unless attempts are used up or the runtime says
    // its state forbids it (a retry gives the same answer); otherwise the end.
    void retry_or_fail(std::string reason, HRESULT hr) {
        // With two attempts, the first failure makes attempts 1 and retries, the second makes it 2
        // and fails; the invalid-state result fails at once without counting.
        if (hr != kInvalidState && ++attempts < kEnvironmentAttempts) {
            // The partial bring-up is dropped first, and the new one is posted so it starts
            // outside the runtime's completion callback; begin_environment then raises the epoch
            // itself.
            teardown();
            later([](Impl& self) {
                if (auto error = self.begin_environment()) {
                    self.fail(*error);
                }
            });
            return;
        }
        fail(std::move(reason));
    }

    void on_environment(HRESULT hr, ICoreWebView2Environment* created) {
        // A success result with no object is reported as E_POINTER; that hr is not the invalid
        // state, so it is retried.
        if (FAILED(hr) || created == nullptr) {
            retry_or_fail("the WebView2 environment could not be created: " +
                              hresult_text(FAILED(hr) ? hr : E_POINTER),
                          hr);
            return;
        }
        // When the query yields nothing, the pointer is kept as given.
        environment = query<ICoreWebView2Environment>(created);
        if (!environment) {
            environment = hold(created);
        }
        phase = Phase::controller;
        // The controller's completion is tied to this same bring-up; a raised epoch in between
        // makes it a no-op.
        const unsigned at = epoch;
        ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler =
            make_handler<ControllerCompleted>(
                [weak = weak_from_this(), at](HRESULT result, ICoreWebView2Controller* made) {
                    if (const std::shared_ptr<Impl> self = weak.lock(); self && self->epoch == at) {
                        self->on_controller(result, made);
                    }
                    return S_OK;
                });
        // A synchronous refusal takes the same retry path as a failed completion.
        hr = environment->CreateCoreWebView2Controller(window(), handler.get());
        if (FAILED(hr)) {
            retry_or_fail("the web view could not be created in the window: " + hresult_text(hr),
                          hr);
        }
    }

    void on_controller(HRESULT hr, ICoreWebView2Controller* made) {
        if (FAILED(hr) || made == nullptr) {
            retry_or_fail("the web view could not be created in the window: " +
                              hresult_text(FAILED(hr) ? hr : E_POINTER),
                          hr);
            return;
        }
        controller = hold(made);
        hr = controller->get_CoreWebView2(webview.put());
        // Unlike the two steps before, failing to reach the web view ends the backend without a
        // retry.
        if (FAILED(hr) || !webview) {
            fail("the web view could not be reached: " + hresult_text(FAILED(hr) ? hr : E_POINTER));
            return;
        }
        // Without the second controller interface (runtimes before 89) only the window's own
        // background shows before the first paint.
        if (const auto controller2 = query<ICoreWebView2Controller2>(controller.get())) {
            // Alpha is fixed at 255, so the colour is always opaque whatever the options hold.
            const Rgba c = options.background;
            (void)controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, c.r, c.g, c.b});
        }
        // Settings and handlers are in place before the bridge script and the navigation, so the
        // first document already meets them.
        apply_settings();
        if (auto error = add_handlers()) {
            fail(*error);
            return;
        }
        // follow_window then switches rendering off if the window is hidden or minimised, and fits
        // the bounds if it is shown.
        rendering = true; // a new controller renders until told otherwise
        follow_bounds();
        follow_window(false);
        phase = Phase::script;
        const unsigned at = epoch;
        ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> handler =
            make_handler<ScriptAdded>([weak = weak_from_this(), at](HRESULT result, LPCWSTR) {
                if (const std::shared_ptr<Impl> self = weak.lock(); self && self->epoch == at) {
                    self->on_script_added(result);
                }
                return S_OK;
            });
        // Active only once its handler has run: the navigation waits for that.
        const std::wstring script = to_wide(options.bridge_script);
        // A synchronous failure ends the backend; otherwise on_script_added continues the
        // bring-up.
        hr = webview->AddScriptToExecuteOnDocumentCreated(script.c_str(), handler.get());
        if (FAILED(hr)) {
            fail("the bridge could not be put into the page: " + hresult_text(hr));
        }
    }

    void apply_settings() {
        ComPtr<ICoreWebView2Settings> settings;
        // Without a settings object the bring-up goes on with the runtime's defaults.
        if (FAILED(webview->get_Settings(settings.put())) || !settings) {
            return;
        }
        // Scripts, messages and the system's confirm() dialogs are the page's means.
        (void)settings->put_IsScriptEnabled(TRUE);
        (void)settings->put_IsWebMessageEnabled(TRUE);
        (void)settings->put_AreDefaultScriptDialogsEnabled(TRUE);
        // A window, not a browser: no address bubble, no browser menu, no zoom, no host objects.
        (void)settings->put_IsStatusBarEnabled(FALSE);
        (void)settings->put_AreDefaultContextMenusEnabled(FALSE);
        (void)settings->put_AreHostObjectsAllowed(FALSE);
        (void)settings->put_IsZoomControlEnabled(FALSE);
        (void)settings->put_IsBuiltInErrorPageEnabled(TRUE);
        (void)settings->put_AreDevToolsEnabled(options.dev_tools ? TRUE : FALSE);
        // The later groups, as far as the runtime has them: no browser keys (reload, find,
        // print, back), no pinch zoom, no swipe navigation.
        if (const auto s6 = query<ICoreWebView2Settings6>(settings.get())) {
            (void)s6->put_IsSwipeNavigationEnabled(FALSE);
        }
        // Each later settings group is applied only if the runtime answers its query; a missing
        // one is skipped silently.
        if (const auto s5 = query<ICoreWebView2Settings5>(settings.get())) {
            (void)s5->put_IsPinchZoomEnabled(FALSE);
        }
        // Browser keys are allowed only together with dev tools.
        if (const auto s3 = query<ICoreWebView2Settings3>(settings.get())) {
            (void)s3->put_AreBrowserAcceleratorKeysEnabled(options.dev_tools ? TRUE : FALSE);
        }
    }

    // Every handler and the request filter exist before the first navigation.
    std::optional<std::string> add_handlers() {
        // current resolves both checks when an event fires: an Impl from a later bring-up, or
        // none, makes it return null.
        const std::weak_ptr<Impl> weak = weak_from_this();
        const unsigned at = epoch;
        // The tokens are not kept: every handler stays registered until teardown closes the
        // controller.
        EventRegistrationToken token{};
        const auto current = [weak, at]() -> std::shared_ptr<Impl> {
            std::shared_ptr<Impl> self = weak.lock();
            return self && self->epoch == at ? self : nullptr;
        };
        // Each registration runs only if all before it succeeded, so hr carries the first failure
        // to the end.
        HRESULT hr = webview->add_NavigationStarting(
            make_handler<NavigationStarting>([current](
                                                 ICoreWebView2*,
                                                 ICoreWebView2NavigationStartingEventArgs* args) {
                // Only when guard_navigation returns true does a new document begin: the page
                // counts as silent until it speaks, and the router starts afresh.
                if (guard_navigation(args)) {
                    if (const auto self = current()) {
                        self->listening = false;
                        self->router->new_document();
                    }
                }
                return S_OK;
            }).get(),
            &token);
        if (SUCCEEDED(hr)) {
            hr = webview->add_NavigationCompleted(
                make_handler<NavigationCompleted>(
                    [current](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                        if (const auto self = current()) {
                            self->on_navigation_completed(args);
                        }
                        return S_OK;
                    })
                    .get(),
                &token);
        }
        if (SUCCEEDED(hr)) {
            hr = webview->add_NewWindowRequested(
                make_handler<NewWindowRequested>(
                    [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                        // Needs no state, so new-window requests are refused even from a stale
                        // bring-up.
                        refuse_new_window(args);
                        return S_OK;
                    })
                    .get(),
                &token);
        }
        if (SUCCEEDED(hr)) {
            hr = webview->add_WebMessageReceived(
                make_handler<WebMessageReceived>(
                    [current](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                        const auto self = current();
                        // The router's result is returned to the runtime; a stale event just
                        // answers S_OK.
                        return self ? self->router->on_message(args) : S_OK;
                    })
                    .get(),
                &token);
        }
        if (SUCCEEDED(hr)) {
            hr = webview->add_WebResourceRequested(
                make_handler<WebResourceRequested>(
                    [current](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                        const auto self = current();
                        // The environment is needed to answer requests; without it the runtime
                        // goes on with the request itself.
                        if (!self || !self->environment) {
                            return S_OK;
                        }
                        (void)answer_page_request(self->options.assets, self->environment.get(),
                                                  args);
                        return S_OK;
                    })
                    .get(),
                &token);
        }
        if (SUCCEEDED(hr)) {
            // The filter decides which requests reach the handler registered just above.
            const std::wstring filter(kPageRequestFilter);
            hr = webview->AddWebResourceRequestedFilter(filter.c_str(),
                                                        COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        }
        if (SUCCEEDED(hr)) {
            hr = webview->add_ProcessFailed(
                make_handler<ProcessFailed>([current](ICoreWebView2*,
                                                      ICoreWebView2ProcessFailedEventArgs* args) {
                    if (const auto self = current()) {
                        self->on_process_failed(args);
                    }
                    return S_OK;
                }).get(),
                &token);
        }
        // Any failure leaves the handlers registered so far in place; fail's teardown closes the
        // controller, which releases them.
        if (FAILED(hr)) {
            return "the web view's handlers could not be set up: " + hresult_text(hr);
        }
        return std::nullopt;
    }

    void on_script_added(HRESULT hr) {
        if (FAILED(hr)) {
            fail("the bridge could not be put into the page: " + hresult_text(hr));
            return;
        }
        phase = Phase::loading;
        // The navigation starts only once the bridge script is registered, so the first document
        // runs it.
        hr = webview->Navigate(page_uri(options.start_page).c_str());
        if (FAILED(hr)) {
            fail("the page could not be opened: " + hresult_text(hr));
        }
    }

    void on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL success = FALSE;
        // A null argument or an unreadable status counts as a failed navigation.
        if (args == nullptr || FAILED(args->get_IsSuccess(&success))) {
            success = FALSE;
        }
        if (success) {
            heard_from_page();
        } else {
            listening = false;
        }
        // Only the first load of a bring-up decides readiness; a later navigation that fails only
        // stops the page from counting as listening.
        if (phase == Phase::loading) {
            if (!success) {
                COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                if (args != nullptr) {
                    (void)args->get_WebErrorStatus(&status);
                }
                if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) {
                    return; // replaced by a later navigation, which completes in its turn
                }
                fail("the page did not load (web error " +
                     std::to_string(static_cast<int>(status)) + ")");
                return;
            }
            phase = Phase::ready;
            // The bring-up is done: the attempt count starts over and the start limit no longer
            // applies.
            attempts = 0;
            KillTimer(window(), kStartTimerId);
            if (!ready_reported) {
                ready_reported = true;
                if (options.on_ready) {
                    // Posted, so on_ready runs outside this callback, and is dropped if a failure
                    // or recreation raises the epoch first.
                    later([](Impl& self) { self.options.on_ready(); });
                }
            }
        }
        // A document loaded while the window was hidden may not paint when it is first shown:
        // nudge the renderer now if the window is up, and on every later bring-up.
        follow_window(true);
        // Cleared so the new document is always told the frame state, even if unchanged.
        resizable_sent.reset();
        send_frame_state();
    }

    void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind =
            COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
        // An unreadable kind is ignored rather than guessed.
        if (args == nullptr || FAILED(args->get_ProcessFailedKind(&kind))) {
            return;
        }
        switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            // The controller and web view are dead with it: start over from a new environment,
            // outside this callback.
            listening = false;
            // Posted because recreate closes the controller, which must not happen inside the
            // controller's own callback.
            later([](Impl& self) { self.recreate(); });
            return;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            // The page is gone: load it again (it rebuilds itself from bootstrap).
            listening = false;
            unresponsive.end();
            reload_later();
            return;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            // Still there, only late: it keeps listening, and is reloaded only after a long
            // spell of these reports.
            if (unresponsive.report(now())) {
                reload_later();
            }
            return;
        default:
            return; // the runtime restarts its helper processes itself
        }
    }

    void reload_later() {
        later([](Impl& self) {
            // By the time this runs the web view may be gone, and then nothing is reloaded.
            if (self.webview) {
                (void)self.webview->Reload();
            }
        });
    }

    void recreate() {
        teardown();
        // With three allowed, the fourth browser death fails with the message "failed 4 times".
        if (++recreations > kRecreations) {
            fail("the WebView2 browser process failed " + std::to_string(recreations) + " times");
            return;
        }
        attempts = 0;
        // A recreated bring-up gets its own start limit; the ready page had stopped the earlier
        // timer.
        SetTimer(window(), kStartTimerId, static_cast<UINT>(options.start_limit.count()), nullptr);
        if (auto error = begin_environment()) {
            fail(*error);
        }
    }

    // The end of the backend: nothing is tried again and the program hears why, once,
    // outside whatever callback this runs in.
    void fail(std::string reason) {
        // Repeated failures report only the first reason.
        if (phase == Phase::failed) {
            return;
        }
        phase = Phase::failed;
        // The raised epoch drops pending later calls and runtime callbacks; the posted report
        // below checks only that this still exists, so it still runs.
        ++epoch;
        listening = false;
        KillTimer(window(), kStartTimerId);
        // Without post there is neither teardown nor report here; the destructor's teardown still
        // runs.
        if (options.post) {
            (void)options.post([weak = weak_from_this(), reason = std::move(reason)]() mutable {
                if (const std::shared_ptr<Impl> self = weak.lock()) {
                    self->teardown();
                    if (self->options.on_failed) {
                        self->options.on_failed(std::move(reason));
                    }
                }
            });
        }
    }

    // Repeated calls find nothing to close and only reset the flags again.
    void teardown() noexcept {
        listening = false;
        unresponsive.end();
        if (controller) {
            (void)controller->Close(); // releases every handler; synchronous
        }
        // The references go in dependency order: web view, controller, then environment.
        webview.reset();
        controller.reset();
        environment.reset();
        // With no controller nothing renders, and the next controller sets this to true again.
        rendering = false;
        resizable_sent.reset();
    }

    void on_start_timer() {
        KillTimer(window(), kStartTimerId);
        // A bring-up that reached ready or has already failed ignores a late timer.
        if (phase != Phase::ready && phase != Phase::failed) {
            const auto ms = options.start_limit.count();
            // 10000 ms reads as "10 s"; 2500 ms reads as "2500 ms".
            fail("the WebView2 runtime did not bring the page up within " +
                 (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms"));
        }
    }

    // ---- following the window ------------------------------------------------------------

    void follow_bounds() {
        RECT client{};
        // The controller fills the window's whole client area; without a controller or a readable
        // rect nothing changes.
        if (controller && GetClientRect(window(), &client)) {
            (void)controller->put_Bounds(client);
        }
    }

    // Renders only while the window is shown and not minimised (the web view hears nothing of
    // its top-level window being minimised). Coming up, the bounds are set again and the
    // renderer is switched off and on, which repaints a page that loaded while hidden;
    // `nudge` does that also when the window was already up.
    void follow_window(bool nudge) {
        if (!controller) {
            return;
        }
        // Minimised counts as not shown, since the web view would not know otherwise.
        const bool shown = IsWindowVisible(window()) && !IsIconic(window());
        // Switching visibility off and on is what repaints a page that loaded while the window was
        // hidden.
        if (shown && (!rendering || nudge)) {
            follow_bounds();
            (void)controller->put_IsVisible(FALSE);
            (void)controller->put_IsVisible(TRUE);
        } else if (!shown && rendering) {
            (void)controller->put_IsVisible(FALSE);
        }
        // Remembered so the next call acts only on a change, unless nudged.
        rendering = shown;
    }

    // Tells the page whether the window's edges resize it (not while maximised).
    void send_frame_state() {
        // A maximised window's edges do not resize it, so the page hears false then.
        const bool resizable = !IsZoomed(window());
        // An empty optional never equals a bool, so a cleared state always sends.
        if (resizable_sent == resizable) {
            return;
        }
        resizable_sent = resizable;
        send(frame_message(resizable));
    }

    void send(const std::string& json) {
        // Messages before loading, or after a failure, are dropped rather than queued.
        if (!webview || (phase != Phase::loading && phase != Phase::ready)) {
            return;
        }
        (void)webview->PostWebMessageAsJson(to_wide(json).c_str());
    }

    void start_resize(ResizeEdge edge) {
        HWND hwnd = window();
        // A hidden, minimised or maximised window is not sized from its edges.
        if (!IsWindowVisible(hwnd) || IsIconic(hwnd) || IsZoomed(hwnd)) {
            return;
        }
        // With the mouse buttons swapped the primary button is the right one.
        const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
        POINT cursor{};
        // The high bit means the button is down now; without a press the system's sizing loop
        // would have nothing to follow.
        if ((GetAsyncKeyState(primary) & 0x8000) == 0 || !GetCursorPos(&cursor)) {
            return;
        }
        // The system's sizing loop, as if the press were on the frame; posted, since a sent
        // one would run that loop inside this call.
        ReleaseCapture();
        // Screen coordinates from GetCursorPos, cast through short so negative positions on other
        // monitors survive MAKELPARAM.
        PostMessageW(hwnd, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit_test_for_edge(edge)),
                     MAKELPARAM(static_cast<short>(cursor.x), static_cast<short>(cursor.y)));
    }

    LRESULT on_window_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
        case WM_SIZE: {
            // The default handling runs first, so the new size is in place before the controller
            // follows it.
            const LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
            follow_bounds();
            follow_window(false);
            send_frame_state();
            return result;
        }
        case WM_MOVE:
        case WM_MOVING: {
            const LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
            // Tells the web view its window moved.
            if (controller) {
                (void)controller->NotifyParentWindowPositionChanged();
            }
            return result;
        }
        case WM_WINDOWPOSCHANGED: {
            const LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
            follow_window(false);
            return result;
        }
        case WM_SETFOCUS: {
            const LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
            if (controller) {
                (void)controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            }
            return result;
        }
        case WM_TIMER:
            if (wparam == kStartTimerId) {
                on_start_timer();
                return 0;
            }
            break;
        case WM_NCDESTROY:
            // The subclass is removed as the window dies, then the message continues to the
            // default handling.
            unsubclass();
            break;
        default:
            break;
        }
        return DefSubclassProc(hwnd, message, wparam, lparam);
    }

    static LRESULT CALLBACK subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                          UINT_PTR, DWORD_PTR data) {
        // No exception may leave a window procedure; one that arises falls back to default
        // handling.
        try {
            // data is the Impl pointer passed in subclass; it stays valid while the subclass is
            // installed, which both WM_NCDESTROY and the destructor remove.
            return reinterpret_cast<Impl*>(data)->on_window_message(hwnd, message, wparam, lparam);
        } catch (...) {
            return DefSubclassProc(hwnd, message, wparam, lparam);
        }
    }

    bool subclass() {
        subclassed = SetWindowSubclass(window(), &Impl::subclass_proc, kSubclassId,
                                       reinterpret_cast<DWORD_PTR>(this)) != FALSE;
        return subclassed;
    }

    void unsubclass() noexcept {
        if (subclassed) {
            RemoveWindowSubclass(window(), &Impl::subclass_proc, kSubclassId);
            subclassed = false;
        }
    }
};

// Builds the Impl first, then the router whose sinks lead back into it.
WebView2Host::WebView2Host(WebView2Options options, PageHandlers handlers)
    : impl_(std::make_shared<Impl>(std::move(options))) {
    RouterSinks sinks;
    sinks.handlers = std::move(handlers);
    // The router defers its own work through the same post as the host.
    sinks.post = impl_->options.post;
    // The Impl owns the router, so the sinks hold only weak pointers, avoiding a cycle, and do
    // nothing once the Impl is gone.
    std::weak_ptr<Impl> weak = impl_;
    sinks.send = [weak](std::string json) {
        if (const std::shared_ptr<Impl> self = weak.lock()) {
            self->send(json);
        }
    };
    sinks.start_resize = [weak](ResizeEdge edge) {
        if (const std::shared_ptr<Impl> self = weak.lock()) {
            self->start_resize(edge);
        }
    };
    // The router calls this when the page speaks, which marks it listening and ends any
    // unresponsive spell.
    sinks.heard = [weak] {
        if (const std::shared_ptr<Impl> self = weak.lock()) {
            self->heard_from_page();
        }
    };
    impl_->router = std::make_unique<MessageRouter>(std::move(sinks));
}

WebView2Host::~WebView2Host() {
    // Marked failed with a raised epoch, so neither a late fail nor a pending callback acts on a
    // host being destroyed.
    impl_->phase = Impl::Phase::failed;
    ++impl_->epoch;
    // If the window is already gone its timers went with it, and WM_NCDESTROY has removed the
    // subclass.
    if (impl_->window() != nullptr && IsWindow(impl_->window())) {
        KillTimer(impl_->window(), kStartTimerId);
    }
    // The subclass goes before teardown, so no window message reaches an Impl without its
    // controller.
    impl_->unsubclass();
    impl_->teardown();
}

std::optional<std::string> WebView2Host::start() {
    Impl& self = *impl_;
    // A second call, even after a failure, only returns this message.
    if (self.phase != Impl::Phase::idle) {
        return std::string("the web view was already started");
    }
    if (self.window() == nullptr || !IsWindow(self.window())) {
        return std::string("there is no window for the web view");
    }
    // Both the environment factory and post are required; later and fail depend on post.
    if (!self.options.create_environment || !self.options.post) {
        return std::string("no WebView2 runtime was loaded");
    }
    // The subclass goes in before the bring-up, so the start timer and size changes are handled
    // from the start.
    if (!self.subclass()) {
        return "the window could not be followed (os error " + std::to_string(GetLastError()) + ")";
    }
    // A synchronous failure is reported to the caller here rather than through on_failed; the
    // phase is left failed, so start will not run again.
    if (auto error = self.begin_environment()) {
        self.phase = Impl::Phase::failed;
        ++self.epoch;
        self.unsubclass();
        return error;
    }
    // The limit covers the whole bring-up, from environment to a loaded page; it is set only after
    // a successful start.
    SetTimer(self.window(), kStartTimerId, static_cast<UINT>(self.options.start_limit.count()),
             nullptr);
    return std::nullopt;
}

bool WebView2Host::emit(std::string_view event, std::string payload_json) {
    // An atomic read, so any thread may emit; while no page listens, the event is dropped and
    // false tells the caller.
    if (!impl_->listening.load()) {
        return false;
    }
    // True means the router took the event, not that the page received it.
    impl_->router->emit(event, payload_json);
    return true;
}

} // namespace kestrin::win32::wv2
