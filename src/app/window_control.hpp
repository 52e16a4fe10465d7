#pragma once
// The window "main" and the tray icon as the rest of the program uses them: bringing the
// window up (with its auto-hide arming and its always-on-top spell), asking whether it shows,
// the tray's menu and icon handlers, the window's close request and the tray's Quit.
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/core.hpp"

namespace kestrin {

// The view names the program shows the window on.
inline constexpr std::string_view VIEW_TRANSFERS = "transfers";
inline constexpr std::string_view VIEW_NEW = "new";

// Brings the window up: unminimised, shown and focused, then "navigate" to the view when one
// is given. Not armed (the user asked for the window): auto-hide is cleared and an update
// check that is not forced is asked for. Armed (a paste hand-over): when the window was not
// showing, auto-hide is set and the window stays above the others for the topmost spell; when
// it was showing already, auto-hide is left as it was. Nothing at all happens before set-up
// has stored the host or when there is no window "main". Any thread; never waits for the UI
// thread.
void show_main_window(Core& core, std::optional<std::string_view> view, bool arm_auto_hide);

// The window exists, is visible and is not minimised. A failing visibility query counts as
// not visible; a failing minimised query on a visible window counts as not minimised.
[[nodiscard]] bool main_window_shown(Core& core);

// The tray's Quit: ends the program at once (exit code 0) when no transfer is unfinished;
// otherwise brings the window up on "transfers" and lets the page ask ("confirm-quit").
void request_quit(Core& core);

// The tray menu's item ids.
inline constexpr std::string_view TRAY_OPEN = "open";
inline constexpr std::string_view TRAY_NEW = "new";
inline constexpr std::string_view TRAY_TAKEOVER = "takeover";
inline constexpr std::string_view TRAY_QUIT = "quit";

// The tray menu's handler, by the clicked item's id (compared exactly; others do nothing).
// For "takeover" the host has already toggled the check item for the click; its state is
// the new takeover setting (on when it cannot be read or there is no item).
void on_tray_menu(Core& core, std::string_view id);

// The mouse events of the tray icon the host passes on, mapped from its own messages.
enum class TrayIconEvent : std::uint8_t {
    left_down,
    left_up, // the release that ends a left click
    left_double,
    right_down,
    right_up,
    middle_down,
    middle_up,
    move
};

// The tray icon's handler: a left click, on the button's release, brings the window up;
// everything else is ignored (the host opens the menu on a right click itself).
void on_tray_icon(Core& core, TrayIconEvent event);

// A close request of the window: the window is hidden instead; the program stays in the tray.
void handle_window_close(Core& core);

} // namespace kestrin
