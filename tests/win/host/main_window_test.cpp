// The frameless main window: created hidden at its logical size, minimum size, close requests,
// the operations and queries, and what it paints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "host/dpi.hpp"
#include "host/main_window.hpp"

namespace kestrin::win32 {
namespace {

// Every sampled client pixel is compared with this colour, and any pixel that differs counts as
// drawn content. If the window's background changes and this does not, the paint tests count the
// whole client area as foreground.
constexpr COLORREF kBackground = RGB(6, 7, 13);

// A failed GetWindowRect leaves the rectangle all zero, so the size checks then fail instead of
// passing by accident.
RECT window_rect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// MONITOR_DEFAULTTOPRIMARY with the screen origin picks the primary monitor. The centring checks
// measure margins against its work area, which excludes the taskbar, so they assume the window was
// placed on that monitor.
RECT primary_work_area() {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

// left and right stay -1 when no sample differs, so read differing before trusting the columns.
struct PixelCount {
    int differing = 0; // pixels that are not the background
    int left = -1;     // bounding columns of those pixels
    int right = -1;
};

// Reads the window's client area back and compares it with the background colour.
PixelCount count_foreground(HWND hwnd) {
    // Handles any pending WM_PAINT now, so the read-back sees the text just set rather than the
    // frame painted before it.
    UpdateWindow(hwnd);
    RECT client{};
    GetClientRect(hwnd, &client);
    PixelCount out;
    HDC dc = GetDC(hwnd);
    // Every second pixel is enough to find text and keeps the read-back short.
    for (int y = 0; y < client.bottom; y += 2) {
        for (int x = 0; x < client.right; x += 2) {
            if (GetPixel(dc, x, y) != kBackground) {
                ++out.differing;
                // Rows restart at x = 0, so the first hit only seeds left, and later rows can
                // still lower it. Example: a hit at x = 40 in row 0 and at x = 20 in row 2 gives
                // left 20.
                out.left = out.left < 0 ? x : std::min(out.left, x);
                out.right = std::max(out.right, x);
            }
        }
    }
    ReleaseDC(hwnd, dc);
    return out;
}

// Each test gets a freshly created, still hidden window. Its close callback only counts into
// close_requests, so the tests can tell a close request from the window actually closing.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window.create(GetModuleHandleW(nullptr), WindowConfig{}, nullptr,
                                  [this] { ++close_requests; }));
        hwnd = window.hwnd();
        // Read from the created window, so the expected pixel sizes follow the DPI of the monitor
        // the window landed on.
        dpi = window_dpi(hwnd);
    }

    MainWindow window;
    HWND hwnd = nullptr;
    UINT dpi = 96;
    int close_requests = 0;
};

TEST_F(MainWindowTest, CreatedHiddenFramelessCentredAtItsLogicalSize) {
    EXPECT_TRUE(window.exists());
    EXPECT_EQ(window.visible(), false);
    EXPECT_EQ(window.minimized(), false);
    EXPECT_EQ(window.maximized(), false);
    EXPECT_EQ(window.topmost(), false);

    const RECT r = window_rect(hwnd);
    EXPECT_EQ(r.right - r.left, scale_for_dpi(1080, dpi));
    EXPECT_EQ(r.bottom - r.top, scale_for_dpi(700, dpi));
    // No caption or border: the inner size is the whole window.
    RECT client{};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, r.right - r.left);
    EXPECT_EQ(client.bottom, r.bottom - r.top);
    const RECT area = primary_work_area();
    // An odd leftover cannot be split evenly, so the margins may differ by one pixel. Example: 101
    // spare pixels give margins of 50 and 51.
    EXPECT_LE(std::abs((r.left - area.left) - (area.right - r.right)), 1);
    EXPECT_LE(std::abs((r.top - area.top) - (area.bottom - r.bottom)), 1);

    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    // WS_CAPTION is WS_BORDER together with WS_DLGFRAME, so it is compared as a whole: the check
    // fails only when both bits are set.
    EXPECT_NE(style & WS_CAPTION, WS_CAPTION);
    EXPECT_NE(style & WS_THICKFRAME, 0) << "keeps its resize edges";
    EXPECT_NE(style & WS_MINIMIZEBOX, 0);
    EXPECT_NE(style & WS_MAXIMIZEBOX, 0);
    const LONG_PTR ex_style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    EXPECT_EQ(ex_style & WS_EX_TOOLWINDOW, 0) << "has a taskbar button while shown";
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    EXPECT_STREQ(title, L"KESTRIN Copier");
    EXPECT_EQ(GetParent(hwnd), nullptr);
}

TEST_F(MainWindowTest, CannotBeMadeSmallerThanItsMinimumSize) {
    window.show();
    // Asks for 100 by 50 pixels, far below the minimum; the window must clamp up to its minimum of
    // 920 by 600 logical pixels.
    SetWindowPos(hwnd, nullptr, 0, 0, 100, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r = window_rect(hwnd);
    EXPECT_EQ(r.right - r.left, scale_for_dpi(920, dpi));
    EXPECT_EQ(r.bottom - r.top, scale_for_dpi(600, dpi));
    // A size above the minimum must pass through untouched, which shows the minimum is a floor
    // rather than a fixed size.
    SetWindowPos(hwnd, nullptr, 0, 0, scale_for_dpi(1000, dpi), scale_for_dpi(650, dpi),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    r = window_rect(hwnd);
    EXPECT_EQ(r.right - r.left, scale_for_dpi(1000, dpi));
    EXPECT_EQ(r.bottom - r.top, scale_for_dpi(650, dpi));
}

TEST_F(MainWindowTest, CloseRequestsGoToTheOwnerAndTheWindowStays) {
    window.show();
    // SendMessageW runs the window procedure before it returns, so the counter is already up when
    // it is checked.
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(close_requests, 1);
    // Alt+F4 and the system menu's Close arrive as SC_CLOSE.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(close_requests, 2);
    EXPECT_TRUE(window.exists());
    EXPECT_EQ(window.visible(), true);
}

// The steps run in order and each starts from the state the previous one left. Some repeat on
// purpose: unminimize while not minimised and unmaximize twice must change nothing. Topmost is
// left out of the table because only set_topmost changes it.
TEST_F(MainWindowTest, OperationsChangeWhatTheQueriesAnswerOnAnyThread) {
    // Each step, then what the four queries answer (visible, minimised, maximised, topmost).
    struct Step {
        const char* name;
        void (MainWindow::*operation)();
        bool visible, minimized, maximized;
    };
    const Step steps[] = {
        {"show", &MainWindow::show, true, false, false},
        {"focus", &MainWindow::focus, true, false, false},
        {"unminimize while shown", &MainWindow::unminimize, true, false, false},
        {"minimize", &MainWindow::minimize, true, true, false},
        {"unminimize", &MainWindow::unminimize, true, false, false},
        {"maximize", &MainWindow::maximize, true, false, true},
        {"unmaximize", &MainWindow::unmaximize, true, false, false},
        {"unmaximize again", &MainWindow::unmaximize, true, false, false},
        {"toggle to maximised", &MainWindow::toggle_maximize, true, false, true},
        {"toggle back", &MainWindow::toggle_maximize, true, false, false},
        {"start dragging with no button down", &MainWindow::start_dragging, true, false, false},
        {"hide", &MainWindow::hide, false, false, false},
        {"show again", &MainWindow::show, true, false, false},
    };
    for (const Step& step : steps) {
        (window.*step.operation)();
        EXPECT_EQ(window.visible(), step.visible) << step.name;
        EXPECT_EQ(window.minimized(), step.minimized) << step.name;
        EXPECT_EQ(window.maximized(), step.maximized) << step.name;
        // The same answers from another thread.
        std::optional<bool> visible, minimized, maximized;
        // The thread is joined before the checks, so the optionals are written before they are
        // read. Leaving an optional empty would show up as a mismatch against the expected bool.
        std::thread([&] {
            visible = window.visible();
            minimized = window.minimized();
            maximized = window.maximized();
        }).join();
        EXPECT_EQ(visible, step.visible) << step.name;
        EXPECT_EQ(minimized, step.minimized) << step.name;
        EXPECT_EQ(maximized, step.maximized) << step.name;
    }

    window.set_topmost(true);
    EXPECT_EQ(window.topmost(), true);
    std::optional<bool> topmost;
    std::thread([&] { topmost = window.topmost(); }).join();
    EXPECT_EQ(topmost, true);
    window.set_topmost(false);
    EXPECT_EQ(window.topmost(), false);
}

TEST_F(MainWindowTest, PaintsTheBackgroundAndTheStatusTextCentred) {
    window.show();
    PixelCount plain = count_foreground(hwnd);
    // Before any text is set, the window must paint nothing but the background.
    EXPECT_EQ(plain.differing, 0) << "only the background colour before any text";

    window.set_status_text(L"Serving the page at http://127.0.0.1:49152/");
    const PixelCount text = count_foreground(hwnd);
    // Counts sampled points only (every second row and column), so 20 is a floor on the sampled
    // text pixels, not on every pixel.
    EXPECT_GT(text.differing, 20);
    RECT client{};
    GetClientRect(hwnd, &client);
    // Centred: the text's margins on either side differ by a few pixels at most.
    EXPECT_LE(std::abs(text.left - (client.right - 1 - text.right)), 8);

    // Clearing the text must repaint the whole area, so no pixels from the earlier text may
    // remain.
    window.set_status_text(L"");
    EXPECT_EQ(count_foreground(hwnd).differing, 0);
}

// A window that was never created answers nullopt rather than false, which keeps "no window" apart
// from "hidden window".
TEST(MainWindow, QueriesAnswerNoneWithoutAWindow) {
    MainWindow window;
    EXPECT_FALSE(window.exists());
    EXPECT_EQ(window.visible(), std::nullopt);
    EXPECT_EQ(window.minimized(), std::nullopt);
    EXPECT_EQ(window.maximized(), std::nullopt);
    EXPECT_EQ(window.topmost(), std::nullopt);
    // Operations without a window do nothing.
    window.show();
    window.toggle_maximize();
    window.set_status_text(L"text");
    EXPECT_FALSE(window.exists());
}

} // namespace
} // namespace kestrin::win32
