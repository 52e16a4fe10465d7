#pragma once
// The process-wide values of the application, each set once and read from any thread.
#include <atomic>

#include "app/app_host.hpp"

namespace kestrin {

class Core;

// The one Core, set by start-up before any window, thread or command exists.
extern SetOnce<Core> CORE;
// The host, stored by the set-up step; events and window requests go through it.
extern HostSlot APP_HANDLE;
// Mirror of Settings.takeover that the keyboard hook reads on every key event.
extern std::atomic<bool> TAKEOVER_ENABLED;
// The tray's takeover check item, set when the tray is built.
extern TrayItemSlot TAKEOVER_MENU_ITEM;

// The Core in CORE. Using it before start-up has set it is a programming error: the program
// stops with "core not initialised".
[[nodiscard]] Core& core();

} // namespace kestrin
