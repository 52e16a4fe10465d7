#pragma once
// The core's AppHost over the Win32 host: window and tray requests are posted to the UI
// thread (never sent, so a caller holding a core lock never waits for it), events go to the
// page channel, asynchronous commands to the worker pool, dialogs through the dialog
// component.
#include <atomic>
#include <string>

#include "app/app_host.hpp"
#include "host/main_window.hpp"
#include "host/page_channel.hpp"
#include "host/tray_icon.hpp"
#include "host/ui_loop.hpp"
#include "host/worker_pool.hpp"

namespace kestrin::win32 {

class Win32AppHost final : public AppHost {
public:
    Win32AppHost(UiLoop& loop, MainWindow& window, TrayIcon& tray);

    // The page channel, once it is serving (events before that are dropped).
    void set_page_channel(PageChannel* channel) noexcept { channel_.store(channel); }

    bool emit(std::string_view event, std::string payload_json) override;
    bool main_window_exists() override;
    void hide_main_window() override;
    void window_action(std::string_view action) override;
    std::optional<bool> main_window_visible() override;
    std::optional<bool> main_window_minimized() override;
    void bring_up_main_window() override;
    void set_main_window_topmost(bool on) override;
    void set_tray_tooltip(std::string text) override;
    void exit_app(int code) override;
    json::Value update_status_snapshot() override;
    void request_update_check(bool force) override;
    void run_async(std::function<void()> work) override;
    std::optional<std::string> pick_folder(const std::string& title) override;
    std::vector<std::string> pick_files(const std::string& title) override;
    std::vector<std::string> clipboard_sources() override;

    // The window's state as the browser host's test hook reports it (UI thread).
    [[nodiscard]] std::string window_state_json();

private:
    UiLoop& loop_;
    MainWindow& window_;
    TrayIcon& tray_;
    std::atomic<PageChannel*> channel_{nullptr};
    WorkerPool pool_;
};

// The tray's "takeover" check item.
class TrayTakeoverItem final : public TrayCheckItem {
public:
    explicit TrayTakeoverItem(TrayIcon& tray) : tray_(tray) {}
    void set_checked(bool checked) override;
    std::optional<bool> is_checked() override;

private:
    TrayIcon& tray_;
};

} // namespace kestrin::win32
