#pragma once
// The tray (notification-area) icon with its pop-up menu.
//
// A right-click opens the menu (TrackPopupMenu); a check item is flipped by the icon itself
// before the menu handler runs (a Win32 menu does not toggle a check on its own). The icon is
// added again whenever the taskbar is re-created ("TaskbarCreated"): an icon that could not be
// added at start (no taskbar yet at logon) appears then.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ui_loop.hpp"
#include "host/unique_handle.hpp"

namespace kestrin::win32 {

struct TrayMenuEntry {
    enum class Kind { item, check, separator };
    Kind kind = Kind::item;
    std::string id;   // UTF-8, handed back to on_menu
    std::string text; // UTF-8
    bool checked = false;
};

// What happened on the icon, as the notification area reports it.
enum class TrayMouse {
    left_down,
    left_up,
    left_double,
    right_down,
    right_up,
    middle_down,
    middle_up,
    move,
};

struct TrayHandlers {
    std::function<void(const std::string& id)> on_menu; // UI thread
    std::function<void(TrayMouse event)> on_icon;       // UI thread
};

class TrayIcon {
public:
    TrayIcon() = default;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    ~TrayIcon(); // removes the icon (UI thread; the loop must still exist)

    // Builds the menu and adds the icon, owned by the loop's host window (UI thread; call
    // once). Only a failure to build the menu is an error (its text is returned); an icon that
    // cannot be added yet is added when the taskbar appears. A null icon shows the system's
    // application icon.
    [[nodiscard]] std::optional<std::string> create(UiLoop& loop, std::vector<TrayMenuEntry> menu,
                                                    const std::string& tooltip, HICON icon,
                                                    TrayHandlers handlers);

    // Any thread: the tooltip is posted to the UI thread.
    void set_tooltip(std::string text);
    // The check item's state (any thread after create; none when the id names no check item
    // or the menu is gone).
    [[nodiscard]] std::optional<bool> checked(const std::string& id) const;
    // Any thread after create; ids that name no check item are ignored.
    void set_checked(const std::string& id, bool checked);

    // Removes the icon from the notification area (UI thread; also done by the destructor).
    void remove();
    // Whether the icon is in the notification area now (any thread).
    [[nodiscard]] bool added() const noexcept { return added_.load(); }

    // Acts as if the menu item had been clicked (a check item flips first; an id that names
    // no item does nothing) / the icon had seen the event (UI thread). simulate_icon hands
    // the event to on_icon only: it never opens the menu, which would wait for a user. Used by
    // the browser host's test hooks, since a test cannot click the real taskbar.
    void simulate_menu(const std::string& id);
    void simulate_icon(TrayMouse event);

    // The notification area's messages reach the loop's window as kCallbackMessage; with
    // NOTIFYICON_VERSION_4 the event is LOWORD(lParam) and the icon's id HIWORD(lParam).
    static constexpr UINT kCallbackMessage = WM_APP + 0x60;
    [[nodiscard]] UINT icon_id() const noexcept { return icon_id_; }

private:
    bool add_icon();
    void show_menu(POINT at);
    void activate(std::size_t index);
    void apply_tooltip();
    [[nodiscard]] const TrayMenuEntry* find(const std::string& id, UINT& command) const;
    bool handle_message(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);

    UiLoop* loop_ = nullptr;
    UniqueMenu menu_;
    HICON icon_ = nullptr;
    std::wstring tooltip_;
    std::vector<TrayMenuEntry> entries_;
    TrayHandlers handlers_;
    UINT taskbar_created_ = 0;
    UINT icon_id_ = 0;
    std::size_t handler_id_ = 0;
    bool removed_ = false;
    bool version4_ = false; // the notification area speaks NOTIFYICON_VERSION_4
    std::atomic<bool> added_{false};
    // Work posted from other threads checks that the icon still exists when it runs.
    std::shared_ptr<TrayIcon*> alive_;
};

} // namespace kestrin::win32
