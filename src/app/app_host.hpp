#pragma once
// What the application core needs from the desktop host (window, tray, web view, event loop,
// dialogs, updater), reached through one small interface so that the core builds and is
// tested without Windows. The host implements it; tests implement a fake.
//
// Rules every implementation keeps:
// - Every call may come from any thread.
// - Window and tray operations asked from a thread other than the UI thread are posted to
//   the UI thread and return at once; none of them waits for the UI thread, because callers
//   may hold a lock of the core that a command body on the UI thread is waiting for.
// - Failures are dropped; queries that fail answer their documented default.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace kestrin {

class AppHost {
public:
    AppHost() = default;
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;
    virtual ~AppHost() = default;

    // Sends the event to the page with its payload, already written as compact JSON text.
    // True when a page listens and the event went to it; false when no page listens (none is
    // open, or it is reloading): then the event went nowhere. Never waits for the page.
    virtual bool emit(std::string_view event, std::string payload_json) = 0;

    // Whether the window "main" exists.
    [[nodiscard]] virtual bool main_window_exists() = 0;
    // Hides the window "main" (posted; never waits for the UI thread).
    virtual void hide_main_window() = 0;
    // The body of the `win` command: "hide", "min", "max"; any other word does nothing.
    virtual void window_action(std::string_view action) = 0;
    // Queries of the window "main", answered at once from any thread; none when the query
    // fails or there is no window.
    [[nodiscard]] virtual std::optional<bool> main_window_visible() = 0;
    [[nodiscard]] virtual std::optional<bool> main_window_minimized() = 0;
    // Unminimises the window "main", shows it and gives it the keyboard focus, in that order;
    // each step's failure is dropped and the next still runs (posted).
    virtual void bring_up_main_window() = 0;
    // Keeps the window "main" above other windows, or stops doing so (posted).
    virtual void set_main_window_topmost(bool on) = 0;

    // Sets the tooltip of the tray icon "main" when it exists (posted).
    virtual void set_tray_tooltip(std::string text) = 0;

    // Asks the event loop to end the program with this exit code.
    virtual void exit_app(int code) = 0;

    // The update state for the start-up reply: an object with the keys in declared order
    // (status, latest, notes, progress, error, checked), taken under the update-status lock.
    [[nodiscard]] virtual json::Value update_status_snapshot() = 0;
    // Asks the update thread for a check; `force` ignores the throttle of plain requests.
    virtual void request_update_check(bool force) = 0;

    // Runs the work on the host's pool of command workers (not the UI thread). The work
    // answers its command itself.
    virtual void run_async(std::function<void()> work) = 0;
    // The dialog component: blocks the calling worker until the user closes the dialog.
    // Nothing chosen gives nullopt / an empty list.
    [[nodiscard]] virtual std::optional<std::string> pick_folder(const std::string& title) = 0;
    [[nodiscard]] virtual std::vector<std::string> pick_files(const std::string& title) = 0;

    // The paths of the clipboard's file list as text, in the clipboard's order; empty when
    // the clipboard holds no files.
    [[nodiscard]] virtual std::vector<std::string> clipboard_sources() = 0;
};

// The tray's "takeover" check item.
class TrayCheckItem {
public:
    TrayCheckItem() = default;
    TrayCheckItem(const TrayCheckItem&) = delete;
    TrayCheckItem& operator=(const TrayCheckItem&) = delete;
    virtual ~TrayCheckItem() = default;
    virtual void set_checked(bool checked) = 0;
    // The item's checked state; none when it cannot be read.
    [[nodiscard]] virtual std::optional<bool> is_checked() = 0;
};

// A process-wide value that is set once and then read from any thread. Setting it a second
// time keeps the first value (the second one is dropped).
template <class T> class SetOnce {
public:
    // True when this call stored the value.
    bool set(T* value) noexcept {
        T* expected = nullptr;
        return ptr_.compare_exchange_strong(expected, value, std::memory_order_acq_rel);
    }
    [[nodiscard]] T* get() const noexcept { return ptr_.load(std::memory_order_acquire); }

private:
    std::atomic<T*> ptr_{nullptr};
};

using HostSlot = SetOnce<AppHost>;
using TrayItemSlot = SetOnce<TrayCheckItem>;

} // namespace kestrin
