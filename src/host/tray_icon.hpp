#pragma once
// The tray (notification-area) icon with its pop-up menu.
//
// A right-click opens the menu (TrackPopupMenu); a check item is flipped by the icon itself
// before the menu handler runs (a Win32 menu does not toggle a check on its own). The icon is
// added again whenever the taskbar is re-created ("TaskbarCreated"): an icon that could not be
// added at start (no taskbar yet at logon) appears then.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/ui_loop.hpp"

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
    ~TrayIcon(); // removes the icon

    // Builds the menu and adds the icon, owned by the loop's host window (UI thread). Only a
    // failure to build the menu is an error (its text is returned); an icon that cannot be
    // added yet is added when the taskbar appears.
    [[nodiscard]] std::optional<std::string> create(UiLoop& loop, std::vector<TrayMenuEntry> menu,
                                                    const std::string& tooltip, HICON icon,
                                                    TrayHandlers handlers);

    // Any thread: the tooltip is posted to the UI thread.
    void set_tooltip(std::string text);
    // The check item's state (any thread; none when the item or the menu is gone).
    [[nodiscard]] std::optional<bool> checked(const std::string& id) const;
    void set_checked(const std::string& id, bool checked);

    // Removes the icon from the notification area (UI thread; also done by the destructor).
    void remove();
    // Whether the icon is in the notification area now.
    [[nodiscard]] bool added() const noexcept { return added_; }

    // Acts as if the menu item had been clicked / the icon had seen the event (UI thread);
    // used by the browser host's test hooks, since a test cannot click the real taskbar.
    void simulate_menu(const std::string& id);
    void simulate_icon(TrayMouse event);

private:
    bool add_icon();
    void show_menu();
    bool handle_message(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);

    UiLoop* loop_ = nullptr;
    HMENU menu_ = nullptr;
    HICON icon_ = nullptr;
    std::wstring tooltip_;
    std::vector<TrayMenuEntry> entries_;
    TrayHandlers handlers_;
    UINT taskbar_created_ = 0;
    bool added_ = false;
};

} // namespace kestrin::win32
