#pragma once
// The one window "main": frameless, created hidden, with the size, minimum size, title,
// background and icon of the window configuration. A close request (Alt+F4, the system menu)
// goes to the owner's handler instead of destroying the window.
//
// Queries read the window's state directly and may be called from any thread; operations
// must run on the UI thread (callers on other threads post them through UiLoop).
//
// Frameless: a pop-up window with a sizing frame whose whole area is client area (the caption
// and borders are taken away in WM_NCCALCSIZE), so it keeps its resize edges, its system
// shadow, a taskbar button while shown, minimise and maximise; the page draws the title bar.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "config/app_config.hpp"
#include "host/unique_handle.hpp"

namespace kestrin::win32 {

class MainWindow {
public:
    MainWindow() = default;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow();

    // Creates the window hidden, centred on the primary monitor's work area, sized in logical
    // pixels for the monitor's DPI. `icon` may be null (the class then has no icon).
    // `on_close_requested` runs on the UI thread instead of the window closing.
    [[nodiscard]] bool create(HINSTANCE instance, const WindowConfig& config, HICON icon,
                              std::function<void()> on_close_requested);

    [[nodiscard]] HWND hwnd() const noexcept { return hwnd_; }
    [[nodiscard]] bool exists() const noexcept;

    // --- queries (any thread); none when there is no window
    [[nodiscard]] std::optional<bool> visible() const;
    [[nodiscard]] std::optional<bool> minimized() const;
    [[nodiscard]] std::optional<bool> maximized() const;
    [[nodiscard]] std::optional<bool> topmost() const;

    // --- operations (UI thread); failures are dropped
    void unminimize();
    void show();
    void focus();
    void hide();
    void minimize();
    void maximize();
    void unmaximize();
    void set_topmost(bool on);
    // The drag region's two operations: start moving the window with the mouse (the primary
    // button is down), and maximise or restore.
    // Dragging starts only while that button is down over this window; otherwise nothing.
    void start_dragging();
    void toggle_maximize();

    // A line of text painted centred in the client area (under the browser host: where the
    // page is served). Empty paints nothing but the background.
    void set_status_text(std::wstring text);

private:
    static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void paint();
    void update_font(UINT dpi);

    HWND hwnd_ = nullptr;
    UniqueGdiObject background_;
    UniqueGdiObject font_;
    SIZE min_logical_{0, 0};
    std::function<void()> on_close_requested_;
    std::wstring status_text_;
};

} // namespace kestrin::win32
