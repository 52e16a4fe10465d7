/*
 * Provides fake environment, controller, web view and settings objects whose chain matches the one
 * the host walks: the environment keeps the controller-completed handler, the controller hands out
 * the web view, and the web view hands out the settings. The fakes point at each other through
 * raw, unowned pointers and share a Log that the test owns, so the log and the Ledger that owns
 * the fakes must outlive every fake. Each handler the host registers sits in a Held slot with one
 * reference until drop_held releases it while the Ledger balances. A test raises an event by
 * calling Invoke through that slot. Members the host is not expected to call return E_NOTIMPL.
 */
#pragma once
// A fake runtime for the host's life cycle: environment, controller, web view and settings
// that record what the host does with them, keep the handlers it registers so a test can raise
// events, and answer nothing on their own. Every call lands in one log, in order.
#include <map>
#include <string>
#include <vector>

#include "fake_com.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Every pure virtual member has to be overridden before the final classes can be instantiated. The
// parameter list is variadic so that types containing commas pass through unchanged, and the
// parameters stay unnamed. An unexpected call shows up as a failed HRESULT in the code under test
// rather than as a crash.
#define KC_NOT_CALLED(name, ...)                                                                   \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override {                                         \
        return E_NOTIMPL;                                                                          \
    }

namespace kestrin::win32::wv2::testing {

using Log = std::vector<std::string>;

// Implements the newest settings interface, and extra_iids lets QueryInterface for any earlier
// settings version return the same pointer, because each version derives from the one before it.
class FakeSettings final : public Fake<ICoreWebView2Settings6> {
public:
    FakeSettings() {
        extra_iids = {ICoreWebView2Settings::kIid, ICoreWebView2Settings2::kIid,
                      ICoreWebView2Settings3::kIid, ICoreWebView2Settings4::kIid,
                      ICoreWebView2Settings5::kIid};
    }
    // Holds only the settings the host has put, keyed by the setting name without the get_ or put_
    // prefix, for example "IsScriptEnabled". A test reads this map to see what the host turned
    // off.
    std::map<std::string, BOOL> values;

// The name is stringized, so put_IsStatusBarEnabled(FALSE) stores values["IsStatusBarEnabled"] =
// FALSE and a later get_IsStatusBarEnabled reads FALSE. A setting that was never put reads TRUE.
#define KC_SETTING(name)                                                                           \
    HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override {                                   \
        *value = values.contains(#name) ? values[#name] : TRUE;                                    \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {                                    \
        values[#name] = value;                                                                     \
        return S_OK;                                                                               \
    }
    // Each expansion fills both the getter and the setter of one setting.
    KC_SETTING(IsScriptEnabled)
    KC_SETTING(IsWebMessageEnabled)
    KC_SETTING(AreDefaultScriptDialogsEnabled)
    KC_SETTING(IsStatusBarEnabled)
    KC_SETTING(AreDevToolsEnabled)
    KC_SETTING(AreDefaultContextMenusEnabled)
    KC_SETTING(AreHostObjectsAllowed)
    KC_SETTING(IsZoomControlEnabled)
    KC_SETTING(IsBuiltInErrorPageEnabled)
    KC_SETTING(AreBrowserAcceleratorKeysEnabled)
    KC_SETTING(IsPasswordAutosaveEnabled)
    KC_SETTING(IsGeneralAutofillEnabled)
    KC_SETTING(IsPinchZoomEnabled)
    KC_SETTING(IsSwipeNavigationEnabled)
#undef KC_SETTING
    KC_NOT_CALLED(get_UserAgent, LPWSTR*)
    KC_NOT_CALLED(put_UserAgent, LPCWSTR)
};

// Each registered handler is kept so a test can raise that event later. Navigations, scripts,
// posts, filters and reloads are appended to the shared log in call order.
class FakeWebView final : public Fake<ICoreWebView2> {
public:
    FakeWebView(Log& log, FakeSettings* settings) : log_(log), settings_(settings) {}
    // Releases the reference held on each registered handler so that the host's handler objects
    // can come back to their expected counts. The Ledger calls this before it compares any counts.
    void drop_held() override {
        navigation_starting.drop();
        navigation_completed.drop();
        new_window.drop();
        message.drop();
        resource.drop();
        process_failed.drop();
        script_added.drop();
    }

    // The out-parameter carries a reference the caller must Release, so the count is raised before
    // the pointer is handed out. The Settings6 pointer converts to ICoreWebView2Settings* because
    // that interface is its base.
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        settings_->AddRef();
        *settings = settings_->get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        // The URI is narrowed so that log entries compare as plain std::string values.
        log_.push_back("navigate " + narrow(uri));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* token) override {
        // Each add_ event method goes through add(), which logs "add <event>", keeps the handler
        // and fills the token.
        return add("NavigationStarting", navigation_starting, h, token);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* h, EventRegistrationToken* token) override {
        return add("NavigationCompleted", navigation_completed, h, token);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* token) override {
        return add("ProcessFailed", process_failed, h, token);
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override {
        // The completion handler is kept but never invoked by the fake; a test can call it through
        // script_added.
        log_.push_back("script " + narrow(script));
        script_added.set(h);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        log_.push_back("reload");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        // The JSON goes into the log, which keeps its order relative to other calls, and into
        // posted, which a test can check on its own.
        log_.push_back("post " + narrow(json));
        posted.push_back(narrow(json));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* token) override {
        return add("WebMessageReceived", message, h, token);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* token) override {
        return add("NewWindowRequested", new_window, h, token);
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
        ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* token) override {
        return add("WebResourceRequested", resource, h, token);
    }
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        // The context enum is logged as its integer value.
        log_.push_back("filter " + narrow(uri) + " " + std::to_string(static_cast<int>(context)));
        return S_OK;
    }

    // The remaining ICoreWebView2 members exist only to complete the vtable.
    KC_NOT_CALLED(get_Source, LPWSTR*)
    KC_NOT_CALLED(NavigateToString, LPCWSTR)
    KC_NOT_CALLED(remove_NavigationStarting, EventRegistrationToken)
    KC_NOT_CALLED(add_ContentLoading, IUnknown*, EventRegistrationToken*)
    KC_NOT_CALLED(remove_ContentLoading, EventRegistrationToken)
    KC_NOT_CALLED(add_SourceChanged, IUnknown*, EventRegistrationToken*)
    KC_NOT_CALLED(remove_SourceChanged, EventRegistrationToken)
    KC_NOT_CALLED(add_HistoryChanged, IUnknown*, EventRegistrationToken*)
    KC_NOT_CALLED(remove_HistoryChanged, EventRegistrationToken)
    KC_NOT_CALLED(remove_NavigationCompleted, EventRegistrationToken)
    KC_NOT_CALLED(add_FrameNavigationStarting, IUnknown*, EventRegistrationToken*)
    KC_NOT_CALLED(remove_FrameNavigationStarting, EventRegistrationToken)
    KC_NOT_CALLED(add_FrameNavigationCompleted, IUnknown*, EventRegistrationToken*)
    KC_NOT_CALLED(remove_FrameNavigationCompleted, EventRegistrationToken)
    KC_NOT_CALLED(add_ScriptDialogOpening, IUnknown*, EventRegistrationToken*)
    KC_NOT_CALLED(remove_ScriptDialogOpening, EventRegistrationToken)
    KC_NOT_CALLED(add_PermissionRequested, IUnknown*, EventRegistrationToken*)
    KC_NOT_CALLED(remove_PermissionRequested, EventRegistrationToken)
    KC_NOT_CALLED(remove_ProcessFailed, EventRegistrationToken)
    KC_NOT_CALLED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    KC_NOT_CALLED(ExecuteScript, LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*)
    KC_NOT_CALLED(CapturePreview, std::int32_t, IStream*, IUnknown*)
    KC_NOT_CALLED(PostWebMessageAsString, LPCWSTR)
    KC_NOT_CALLED(remove_WebMessageReceived, EventRegistrationToken)
    KC_NOT_CALLED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, IUnknown*)
    KC_NOT_CALLED(get_BrowserProcessId, UINT32*)
    KC_NOT_CALLED(get_CanGoBack, BOOL*)
    KC_NOT_CALLED(get_CanGoForward, BOOL*)
    KC_NOT_CALLED(GoBack)
    KC_NOT_CALLED(GoForward)
    KC_NOT_CALLED(GetDevToolsProtocolEventReceiver, LPCWSTR, IUnknown**)
    KC_NOT_CALLED(Stop)
    KC_NOT_CALLED(remove_NewWindowRequested, EventRegistrationToken)
    KC_NOT_CALLED(add_DocumentTitleChanged, IUnknown*, EventRegistrationToken*)
    KC_NOT_CALLED(remove_DocumentTitleChanged, EventRegistrationToken)
    KC_NOT_CALLED(get_DocumentTitle, LPWSTR*)
    KC_NOT_CALLED(AddHostObjectToScript, LPCWSTR, VARIANT*)
    KC_NOT_CALLED(RemoveHostObjectFromScript, LPCWSTR)
    KC_NOT_CALLED(OpenDevToolsWindow)
    KC_NOT_CALLED(add_ContainsFullScreenElementChanged, IUnknown*, EventRegistrationToken*)
    KC_NOT_CALLED(remove_ContainsFullScreenElementChanged, EventRegistrationToken)
    KC_NOT_CALLED(get_ContainsFullScreenElement, BOOL*)
    KC_NOT_CALLED(remove_WebResourceRequested, EventRegistrationToken)
    KC_NOT_CALLED(RemoveWebResourceRequestedFilter, LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
    KC_NOT_CALLED(add_WindowCloseRequested, IUnknown*, EventRegistrationToken*)
    KC_NOT_CALLED(remove_WindowCloseRequested, EventRegistrationToken)

    std::vector<std::string> posted;
    // These slots are public so a test can raise an event with, for example,
    // message.get()->Invoke(...). Each slot keeps at most one handler, and a second add replaces
    // the first and releases it.
    Held<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
    Held<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
    Held<ICoreWebView2NewWindowRequestedEventHandler> new_window;
    Held<ICoreWebView2WebMessageReceivedEventHandler> message;
    Held<ICoreWebView2WebResourceRequestedEventHandler> resource;
    Held<ICoreWebView2ProcessFailedEventHandler> process_failed;
    Held<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> script_added;

    static std::string narrow(LPCWSTR text) {
        std::string out;
        for (const wchar_t* p = text; p != nullptr && *p != 0; ++p) {
            out += *p < 0x80 ? static_cast<char>(*p) : '?';
        }
        return out;
    }

private:
    // The token is the log's size after the push, so tokens from one log are positive and
    // distinct. For example, if the log held 2 entries, the "add WebMessageReceived" push makes 3
    // and the token is 3. The token pointer is written without a null check.
    template <class H>
    HRESULT add(const char* what, Held<H>& slot, H* handler, EventRegistrationToken* token) {
        log_.push_back(std::string("add ") + what);
        slot.set(handler);
        token->value = static_cast<INT64>(log_.size());
        return S_OK;
    }

    // The log is shared with the other fakes of a test, so one vector records their calls in the
    // order they were made.
    Log& log_;
    FakeSettings* settings_;
};

// Implements the second controller interface, and extra_iids makes QueryInterface for the first
// controller interface return the same pointer.
class FakeController final : public Fake<ICoreWebView2Controller2> {
public:
    FakeController(Log& log, FakeWebView* webview) : log_(log), webview_(webview) {
        extra_iids = {ICoreWebView2Controller::kIid};
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        log_.push_back(visible ? "visible" : "invisible");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        // The rectangle is logged as left,top,right,bottom, so RECT{0,0,800,600} becomes "bounds
        // 0,0,800,600".
        log_.push_back("bounds " + std::to_string(bounds.left) + "," + std::to_string(bounds.top) +
                       "," + std::to_string(bounds.right) + "," + std::to_string(bounds.bottom));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        // The focus reason is logged as its integer value.
        log_.push_back("focus " + std::to_string(static_cast<int>(reason)));
        return S_OK;
    }
    // This call is only counted in moved and never logged, so the number of times it happens does
    // not change the order the log shows.
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        ++moved;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        log_.push_back("close");
        return S_OK;
    }
    // The web view pointer is not owned, and it gets one added reference for the caller, as the
    // settings pointer does in get_Settings.
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
        webview_->AddRef();
        *webview = webview_->get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
        // The four one-byte channels are promoted by std::to_string to numbers, so opaque white
        // logs as "background 255,255,255,255".
        log_.push_back("background " + std::to_string(colour.A) + "," + std::to_string(colour.R) +
                       "," + std::to_string(colour.G) + "," + std::to_string(colour.B));
        return S_OK;
    }

    KC_NOT_CALLED(get_IsVisible, BOOL*)
    KC_NOT_CALLED(get_Bounds, RECT*)
    KC_NOT_CALLED(get_ZoomFactor, double*)
    KC_NOT_CALLED(put_ZoomFactor, double)
    KC_NOT_CALLED(add_ZoomFactorChanged, IUnknown*, EventRegistrationToken*)
    KC_NOT_CALLED(remove_ZoomFactorChanged, EventRegistrationToken)
    KC_NOT_CALLED(SetBoundsAndZoomFactor, RECT, double)
    KC_NOT_CALLED(add_MoveFocusRequested, IUnknown*, EventRegistrationToken*)
    KC_NOT_CALLED(remove_MoveFocusRequested, EventRegistrationToken)
    KC_NOT_CALLED(add_GotFocus, IUnknown*, EventRegistrationToken*)
    KC_NOT_CALLED(remove_GotFocus, EventRegistrationToken)
    KC_NOT_CALLED(add_LostFocus, IUnknown*, EventRegistrationToken*)
    KC_NOT_CALLED(remove_LostFocus, EventRegistrationToken)
    KC_NOT_CALLED(add_AcceleratorKeyPressed, IUnknown*, EventRegistrationToken*)
    KC_NOT_CALLED(remove_AcceleratorKeyPressed, EventRegistrationToken)
    KC_NOT_CALLED(get_ParentWindow, HWND*)
    KC_NOT_CALLED(put_ParentWindow, HWND)
    KC_NOT_CALLED(get_DefaultBackgroundColor, COREWEBVIEW2_COLOR*)

    int moved = 0;

private:
    Log& log_;
    FakeWebView* webview_;
};

// Never completes creation by itself. A test finishes it by invoking the kept controller_completed
// handler with a result and a controller.
class FakeEnvironment final : public Fake<ICoreWebView2Environment> {
public:
    explicit FakeEnvironment(Log& log) : log_(log) {}
    void drop_held() override { controller_completed.drop(); }

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        log_.push_back("create controller");
        // The parent window is recorded so a test can check which window the host passed.
        parent_window = parent;
        // The handler is kept even when create_result is a failure, so a test can also look at
        // what the host does after a synchronous failure.
        controller_completed.set(handler);
        return create_result;
    }
    KC_NOT_CALLED(CreateWebResourceResponse, IStream*, int, LPCWSTR, LPCWSTR,
                  ICoreWebView2WebResourceResponse**)
    KC_NOT_CALLED(get_BrowserVersionString, LPWSTR*)
    KC_NOT_CALLED(add_NewBrowserVersionAvailable, IUnknown*, EventRegistrationToken*)
    KC_NOT_CALLED(remove_NewBrowserVersionAvailable, EventRegistrationToken)

    HWND parent_window = nullptr;
    // S_OK by default. A test sets a failure code here to make CreateCoreWebView2Controller fail
    // when it is called.
    HRESULT create_result = S_OK;
    Held<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controller_completed;

private:
    Log& log_;
};

// Navigation events' arguments.
class FakeNavigationStarting final : public Fake<ICoreWebView2NavigationStartingEventArgs> {
public:
    explicit FakeNavigationStarting(std::wstring uri) : uri_(std::move(uri)) {}
    // The URI is allocated by co_string with CoTaskMemAlloc, so the caller owns it and frees it.
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_string(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        // The value is recorded in cancelled so a test can see whether the host stopped this
        // navigation.
        cancelled = value;
        return S_OK;
    }
    KC_NOT_CALLED(get_IsUserInitiated, BOOL*)
    KC_NOT_CALLED(get_IsRedirected, BOOL*)
    KC_NOT_CALLED(get_RequestHeaders, ICoreWebView2HttpRequestHeaders**)
    KC_NOT_CALLED(get_Cancel, BOOL*)
    KC_NOT_CALLED(get_NavigationId, UINT64*)

    BOOL cancelled = FALSE;

private:
    std::wstring uri_;
};

class FakeNavigationCompleted final : public Fake<ICoreWebView2NavigationCompletedEventArgs> {
public:
    // Both answers are fixed when the fake is built, so one object describes one navigation
    // outcome.
    FakeNavigationCompleted(BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status)
        : success_(success), status_(status) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
        *value = success_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
        *value = status_;
        return S_OK;
    }
    KC_NOT_CALLED(get_NavigationId, UINT64*)

private:
    BOOL success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

class FakeNewWindow final : public Fake<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        // The value is recorded in handled so a test can see whether the host took over the
        // new-window request.
        handled = value;
        return S_OK;
    }
    KC_NOT_CALLED(get_Uri, LPWSTR*)
    KC_NOT_CALLED(put_NewWindow, ICoreWebView2*)
    KC_NOT_CALLED(get_NewWindow, ICoreWebView2**)
    KC_NOT_CALLED(get_Handled, BOOL*)
    KC_NOT_CALLED(get_IsUserInitiated, BOOL*)
    KC_NOT_CALLED(GetDeferral, ICoreWebView2Deferral**)
    KC_NOT_CALLED(get_WindowFeatures, IUnknown**)

    BOOL handled = FALSE;
};

class FakeProcessFailed final : public Fake<ICoreWebView2ProcessFailedEventArgs> {
public:
    // The failure kind is fixed when the fake is built and returned to every caller of
    // get_ProcessFailedKind.
    explicit FakeProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
        *value = kind_;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

} // namespace kestrin::win32::wv2::testing

#undef KC_NOT_CALLED
#pragma GCC diagnostic pop
