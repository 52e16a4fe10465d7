/*
 * Runs the program's one frameless pop-up window on the UI thread. create registers the class,
 * passes this object through the creation parameters, and then sizes and centres the hidden window
 * for its monitor's DPI. window_proc binds the window to the object at WM_NCCREATE, and handle
 * then takes each message. It removes the frame, hit-tests the resize edges itself and paints the
 * background brush and status line. Every query and operation first checks exists(), so each one
 * does nothing, or answers none, before create or after the window is destroyed.
 */
#include "host/main_window.hpp"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/dpi.hpp"
#include "host/wide_text.hpp"

namespace kestrin::win32 {
namespace {

// Registered once per process: register_class also counts an already registered class as success,
// so a later create reuses it.
constexpr wchar_t kClassName[] = L"KestrinCopierMainWindow";
constexpr COLORREF kStatusTextColour = RGB(0xa4, 0xaa, 0xbc);
constexpr int kStatusTextPoints = 10;

bool register_class(HINSTANCE instance, WNDPROC proc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Converts logical pixels at 96 DPI to device pixels, rounding to the nearest: 800 at 144 DPI
// gives 1200.
int scaled(double logical, UINT dpi) {
    return static_cast<int>(std::lround(logical * static_cast<double>(dpi) / 96.0));
}

// The point (0, 0) lies on the primary monitor. If its information cannot be read, this falls back
// to the system work area, and then to the full screen size.
RECT primary_work_area() {
    RECT area{0, 0, 0, 0};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) {
        return info.rcWork;
    }
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
        area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    return area;
}

// The system's drop shadow belongs to the frame, which this window has none of: extending the
// frame one pixel into the client area brings the shadow back. Looked up at run time (dwmapi
// is absent or a stub on some systems); failures leave the window without a shadow.
void keep_system_shadow(HWND hwnd) {
    struct Margins {
        int left, right, top, bottom;
    };
    using Extend = HRESULT(WINAPI*)(HWND, const Margins*);
    // Loaded by name so the program still starts where the library or its export is missing; the
    // handle is never freed.
    HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    if (dwm == nullptr) {
        return;
    }
    const auto extend = reinterpret_cast<Extend>(
        reinterpret_cast<void (*)()>(GetProcAddress(dwm, "DwmExtendFrameIntoClientArea")));
    if (extend != nullptr) {
        const Margins margins{0, 0, 1, 0};
        (void)extend(hwnd, &margins);
    }
    // dwmapi stays loaded for the process: the frame it set up lives as long as the window.
}

// Width of the band along each window edge that hit-tests as a resize edge; 8 pixels if the system
// metrics add up to zero or less.
int resize_border(int size_frame, int padded) {
    const int border = GetSystemMetrics(size_frame) + GetSystemMetrics(padded);
    return border > 0 ? border : 8;
}

} // namespace

// The window may outlive this object only long enough for its own thread to close it.
MainWindow::~MainWindow() {
    if (hwnd_ == nullptr) {
        return;
    }
    // Destroying directly runs WM_NCDESTROY now, which also clears hwnd_ through window_proc.
    if (GetWindowThreadProcessId(hwnd_, nullptr) == GetCurrentThreadId()) {
        DestroyWindow(hwnd_);
    } else {
        // Only the UI thread can destroy its window: detach it and let the default close
        // destroy it there.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        // With the user data cleared, window_proc passes WM_CLOSE to the default handler, which
        // destroys the window instead of calling the owner's handler.
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    }
    hwnd_ = nullptr;
}

// Fails if a window already exists or the class cannot be registered; a second call after success
// changes nothing.
bool MainWindow::create(HINSTANCE instance, const WindowConfig& config, HICON icon,
                        std::function<void()> on_close_requested) {
    if (hwnd_ != nullptr || !register_class(instance, &MainWindow::window_proc)) {
        return false;
    }
    on_close_requested_ = std::move(on_close_requested);
    const Rgba colour = config.background;
    background_.reset(CreateSolidBrush(RGB(colour.r, colour.g, colour.b)));
    // Rounded to whole logical pixels; when it is absent it stays 0 by 0, which WM_GETMINMAXINFO
    // treats as no minimum.
    if (config.min_size) {
        min_logical_ = SIZE{static_cast<LONG>(std::lround(config.min_size->width)),
                            static_cast<LONG>(std::lround(config.min_size->height))};
    }
    const std::wstring title = to_wide(config.title);
    const RECT area = primary_work_area();
    // Created hidden at the work area's corner; sized once its monitor's DPI is known.
    const DWORD style =
        WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN;
    // `this` goes in as the creation parameter so that window_proc can bind the object at
    // WM_NCCREATE. The window starts at zero size because its DPI is not yet known.
    HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW, kClassName, title.c_str(), style, area.left,
                                area.top, 0, 0, nullptr, nullptr, instance, this);
    if (hwnd == nullptr) {
        // WM_NCCREATE may already have set hwnd_ before creation failed.
        hwnd_ = nullptr;
        return false;
    }
    hwnd_ = hwnd;
    if (icon != nullptr) {
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    // The DPI of the monitor that holds the work area's corner, where the window was created.
    const UINT dpi = window_dpi(hwnd);
    update_font(dpi);
    keep_system_shadow(hwnd);
    // The whole window is client area, so the inner size is the window's size.
    const int width = scaled(config.size.width, dpi);
    const int height = scaled(config.size.height, dpi);
    // Centres the window, but never past the work area's left or top edge. In a 1920-wide area, a
    // width of 1200 gives x = 360, while 2400 gives max(0, -240) = 0.
    const int x = std::max(area.left, area.left + (area.right - area.left - width) / 2);
    const int y = std::max(area.top, area.top + (area.bottom - area.top - height) / 2);
    // SWP_FRAMECHANGED makes the frame removal in WM_NCCALCSIZE take effect at once.
    SetWindowPos(hwnd, nullptr, x, y, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return true;
}

// IsWindow also catches a handle whose window was destroyed without this object seeing it.
bool MainWindow::exists() const noexcept {
    return hwnd_ != nullptr && IsWindow(hwnd_);
}

std::optional<bool> MainWindow::visible() const {
    if (!exists()) {
        return std::nullopt;
    }
    return IsWindowVisible(hwnd_) != FALSE;
}

std::optional<bool> MainWindow::minimized() const {
    if (!exists()) {
        return std::nullopt;
    }
    return IsIconic(hwnd_) != FALSE;
}

std::optional<bool> MainWindow::maximized() const {
    if (!exists()) {
        return std::nullopt;
    }
    return IsZoomed(hwnd_) != FALSE;
}

std::optional<bool> MainWindow::topmost() const {
    if (!exists()) {
        return std::nullopt;
    }
    // Read from the extended style, which set_topmost changes through SetWindowPos.
    return (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

void MainWindow::unminimize() {
    if (exists() && IsIconic(hwnd_)) {
        ShowWindow(hwnd_, SW_RESTORE);
    }
}

void MainWindow::show() {
    if (exists()) {
        ShowWindow(hwnd_, SW_SHOW);
    }
}

void MainWindow::focus() {
    if (exists()) {
        SetForegroundWindow(hwnd_);
        SetFocus(hwnd_);
    }
}

void MainWindow::hide() {
    if (exists()) {
        ShowWindow(hwnd_, SW_HIDE);
    }
}

void MainWindow::minimize() {
    if (exists()) {
        ShowWindow(hwnd_, SW_MINIMIZE);
    }
}

void MainWindow::maximize() {
    if (exists()) {
        ShowWindow(hwnd_, SW_MAXIMIZE);
    }
}

void MainWindow::unmaximize() {
    if (exists() && IsZoomed(hwnd_)) {
        ShowWindow(hwnd_, SW_RESTORE);
    }
}

void MainWindow::set_topmost(bool on) {
    if (exists()) {
        SetWindowPos(hwnd_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void MainWindow::start_dragging() {
    if (!exists() || !IsWindowVisible(hwnd_)) {
        return;
    }
    // With swapped buttons the primary button is the physical right one.
    const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if ((GetAsyncKeyState(primary) & 0x8000) == 0) {
        return; // the move loop would wait for a button that is not down
    }
    POINT cursor{};
    if (!GetCursorPos(&cursor)) {
        return;
    }
    HWND under = WindowFromPoint(cursor);
    // Takes the root ancestor so that a press over a child window, such as a hosted page, still
    // counts as this window.
    if (under == nullptr || GetAncestor(under, GA_ROOT) != hwnd_) {
        return;
    }
    // Hands the press to the system as if it were on a caption: the system's move loop runs
    // until the button is released.
    ReleaseCapture();
    // Screen coordinates are packed as signed 16-bit values, so monitors left of or above the
    // primary one still work.
    SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION,
                 MAKELPARAM(static_cast<short>(cursor.x), static_cast<short>(cursor.y)));
}

void MainWindow::toggle_maximize() {
    if (!exists()) {
        return;
    }
    ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
}

void MainWindow::set_status_text(std::wstring text) {
    // The same text returns early and skips the repaint.
    if (text == status_text_) {
        return;
    }
    status_text_ = std::move(text);
    if (exists()) {
        InvalidateRect(hwnd_, nullptr, TRUE);
    }
}

// Uses the system message font's face at 10 points for the given DPI. At 144 DPI, -MulDiv(10, 144,
// 72) gives -20, a character height of 20 pixels. If creation fails, the previous font stays.
void MainWindow::update_font(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    LOGFONTW font{};
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font = metrics.lfMessageFont;
    } else {
        lstrcpynW(font.lfFaceName, L"Segoe UI", LF_FACESIZE);
    }
    font.lfHeight = -MulDiv(kStatusTextPoints, static_cast<int>(dpi), 72);
    font.lfWidth = 0;
    font.lfQuality = CLEARTYPE_QUALITY;
    if (HFONT created = CreateFontIndirectW(&font); created != nullptr) {
        font_.reset(created);
    }
}

// Fills only the invalid region, then draws the text over the whole client rectangle on one
// centred line, ending with an ellipsis if it is too long.
void MainWindow::paint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd_, &ps);
    if (dc == nullptr) {
        return;
    }
    FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(background_.get()));
    if (!status_text_.empty()) {
        RECT client{};
        GetClientRect(hwnd_, &client);
        HGDIOBJ old_font = font_ ? SelectObject(dc, font_.get()) : nullptr;
        SetTextColor(dc, kStatusTextColour);
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, status_text_.c_str(), static_cast<int>(status_text_.size()), &client,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        if (old_font != nullptr) {
            SelectObject(dc, old_font);
        }
    }
    EndPaint(hwnd_, &ps);
}

LRESULT MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_NCCALCSIZE:
        // With wparam TRUE, rgrc[0] holds the proposed window rectangle; leaving it unchanged
        // makes the client area equal the window.
        if (wparam == TRUE) {
            auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
            // A maximised window reaches past its monitor by the width of its (invisible)
            // frame; keep the client area on the monitor's work area.
            if (IsZoomed(hwnd_)) {
                MONITORINFO info{};
                info.cbSize = sizeof info;
                HMONITOR monitor = MonitorFromRect(&params->rgrc[0], MONITOR_DEFAULTTONEAREST);
                if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) {
                    params->rgrc[0] = info.rcWork;
                }
            }
            return 0; // otherwise the whole window is client area: no caption, no border
        }
        break;
    case WM_NCACTIVATE:
        // Without this the system repaints a frame over the edges on activation changes.
        return DefWindowProcW(hwnd_, message, wparam, -1);
    case WM_NCHITTEST: {
        // A maximised window has no resize edges.
        if (IsZoomed(hwnd_)) {
            return HTCLIENT;
        }
        RECT window{};
        GetWindowRect(hwnd_, &window);
        // Screen coordinates, signed: monitors left of or above the primary one give negative
        // values.
        const POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        const int bx = resize_border(SM_CXSIZEFRAME, SM_CXPADDEDBORDER);
        const int by = resize_border(SM_CYSIZEFRAME, SM_CXPADDEDBORDER);
        const bool left = at.x < window.left + bx;
        const bool right = at.x >= window.right - bx;
        const bool top = at.y < window.top + by;
        const bool bottom = at.y >= window.bottom - by;
        // Corners win over edges: a point in both the top band and the left band gives HTTOPLEFT.
        if (top) {
            return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
        }
        if (bottom) {
            return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
        }
        if (left) {
            return HTLEFT;
        }
        if (right) {
            return HTRIGHT;
        }
        return HTCLIENT;
    }
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        // Scaled again on every request, so the minimum follows the window to a monitor with
        // another DPI.
        const UINT dpi = window_dpi(hwnd_);
        if (min_logical_.cx > 0 && min_logical_.cy > 0) {
            info->ptMinTrackSize.x = scale_for_dpi(min_logical_.cx, dpi);
            info->ptMinTrackSize.y = scale_for_dpi(min_logical_.cy, dpi);
        }
        return 0;
    }
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        // The new DPI is in the high word of wparam. The font is rebuilt before the resize so that
        // the repaint uses it.
        update_font(HIWORD(wparam));
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(hwnd_, nullptr, TRUE);
        return 0;
    }
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(hwnd_, &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, static_cast<HBRUSH>(background_.get()));
        // Returning 1 reports the background as erased.
        return 1;
    }
    case WM_PAINT:
        paint();
        return 0;
    case WM_CLOSE:
        // Closing belongs to the owner (it hides the window); the window stays.
        if (on_close_requested_) {
            on_close_requested_();
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
}

// Binds the object at WM_NCCREATE; messages that arrive before then, or after the destructor
// detaches it, go to the default procedure. WM_NCDESTROY unbinds it and clears hwnd_, so exists()
// turns false. Exceptions answer 0 so that none crosses the system's callback.
LRESULT CALLBACK MainWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* owner = static_cast<MainWindow*>(create->lpCreateParams);
        owner->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    try {
        return self->handle(message, wparam, lparam);
    } catch (...) {
        return 0;
    }
}

} // namespace kestrin::win32
