/*
 * Implements AppHost by holding references to the UI loop, window and tray, so it must outlive
 * them and any work it has posted. Changes to the window are wrapped in lambdas and posted to the
 * loop, while queries read the window directly on the calling thread. Events go through an atomic
 * page-channel pointer that is set after construction. TrayTakeoverItem keeps no state of its own
 * and reaches the tray's check item by id.
 */
#include "program/win32_app_host.hpp"

#include <windows.h>

#include <utility>

#include "host/file_dialogs.hpp"
#include "shellx/clipboard.hpp"
#include "updater/update_requests.hpp"
#include "updater/update_status.hpp"
#include "json/writer.hpp"

namespace kestrin::win32 {

namespace {
// Must match the id the tray menu gives its check item.
constexpr const char* kTakeoverItemId = "takeover";
} // namespace

Win32AppHost::Win32AppHost(UiLoop& loop, MainWindow& window, TrayIcon& tray)
    : loop_(loop), window_(window), tray_(tray) {}

bool Win32AppHost::emit(std::string_view event, std::string payload_json) {
    // The pointer is loaded once, so a concurrent set_page_channel cannot swap it between the null
    // check and the call.
    PageChannel* channel = channel_.load();
    return channel != nullptr && channel->emit(event, std::move(payload_json));
}

bool Win32AppHost::main_window_exists() {
    return window_.exists();
}

void Win32AppHost::hide_main_window() {
    loop_.post([this] { window_.hide(); });
}

// Unknown actions do nothing. "max" reads the maximised state inside the posted work, so the
// toggle acts on the state at the moment it runs.
void Win32AppHost::window_action(std::string_view action) {
    if (action == "hide") {
        loop_.post([this] { window_.hide(); });
    } else if (action == "min") {
        loop_.post([this] { window_.minimize(); });
    } else if (action == "max") {
        loop_.post([this] {
            // A failing query counts as not maximised.
            if (window_.maximized().value_or(false)) {
                window_.unmaximize();
            } else {
                window_.maximize();
            }
        });
    }
}

std::optional<bool> Win32AppHost::main_window_visible() {
    return window_.visible();
}

std::optional<bool> Win32AppHost::main_window_minimized() {
    return window_.minimized();
}

void Win32AppHost::bring_up_main_window() {
    loop_.post([this] {
        window_.unminimize();
        window_.show();
        window_.focus();
    });
}

void Win32AppHost::set_main_window_topmost(bool on) {
    loop_.post([this, on] { window_.set_topmost(on); });
}

void Win32AppHost::set_tray_tooltip(std::string text) {
    tray_.set_tooltip(std::move(text));
}

void Win32AppHost::exit_app(int code) {
    // The icon is taken out of the notification area first, so no ghost icon stays behind
    // until the user moves the mouse over it. The exit does not wait for job threads.
    const bool posted = loop_.post([this, code] {
        tray_.remove();
        ExitProcess(static_cast<UINT>(code));
    });
    // When posting fails, the process exits at once and the tray icon is not removed.
    if (!posted) {
        ExitProcess(static_cast<UINT>(code));
    }
}

json::Value Win32AppHost::update_status_snapshot() {
    return update_reply_value(update_status_copy());
}

void Win32AppHost::request_update_check(bool force) {
    kestrin::request_update_check(force);
}

void Win32AppHost::run_async(std::function<void()> work) {
    // When no worker takes the work, it runs synchronously on the calling thread, and the caller
    // waits for its whole length.
    if (!pool_.submit(work)) {
        // No worker could be started: the work still answers its command, here.
        work();
    }
}

std::optional<std::string> Win32AppHost::pick_folder(const std::string& title) {
    return win32::pick_folder(loop_, title);
}

std::vector<std::string> Win32AppHost::pick_files(const std::string& title) {
    return win32::pick_files(loop_, title);
}

std::vector<std::string> Win32AppHost::clipboard_sources() {
    std::optional<ClipboardFiles> files = clipboard_files();
    // Returns an empty list both when the clipboard holds no files and when it cannot be read.
    return files ? std::move(files->paths) : std::vector<std::string>{};
}

std::string Win32AppHost::window_state_json() {
    // Any query that fails reports false, giving for example
    // {"exists":true,"visible":false,"minimized":false,"maximized":false,"topmost":false,"tray":true}.
    json::Writer w(json::Style::Compact);
    w.begin_object();
    w.key("exists");
    w.boolean(window_.exists());
    w.key("visible");
    w.boolean(window_.visible().value_or(false));
    w.key("minimized");
    w.boolean(window_.minimized().value_or(false));
    w.key("maximized");
    w.boolean(window_.maximized().value_or(false));
    w.key("topmost");
    w.boolean(window_.topmost().value_or(false));
    w.key("tray");
    w.boolean(tray_.added());
    w.end_object();
    return w.take();
}

void TrayTakeoverItem::set_checked(bool checked) {
    tray_.set_checked(kTakeoverItemId, checked);
}

std::optional<bool> TrayTakeoverItem::is_checked() {
    return tray_.checked(kTakeoverItemId);
}

} // namespace kestrin::win32
