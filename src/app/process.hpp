#pragma once
// The process-wide values of the application, each set once and read from any thread.
#include <atomic>

#include "app/app_host.hpp"
#include "app/core.hpp"
#include "records/history.hpp"
#include "records/settings.hpp"
#include "shellx/takeover_flag.hpp"

namespace kestrin {

// The one Core, set by start-up before any window, thread or command exists.
extern SetOnce<Core> CORE;
// The host, stored by the set-up step; events and window requests go through it.
extern HostSlot APP_HANDLE;
// TAKEOVER_ENABLED, the mirror of Settings.takeover that the keyboard hook reads on every key
// event, is defined once in shellx/takeover_flag.hpp (portable, so this layer shares it).
// The tray's takeover check item, set when the tray is built.
extern TrayItemSlot TAKEOVER_MENU_ITEM;

// Links whose three process-wide slots are APP_HANDLE, TAKEOVER_ENABLED and
// TAKEOVER_MENU_ITEM; the caller fills in the rest.
[[nodiscard]] CoreLinks process_links();

// Start-up's step: builds the one Core (never destroyed, so detached threads never meet a
// destroyed core at exit), mirrors its takeover setting into TAKEOVER_ENABLED and sets CORE.
// `held_at_start` as for the Core. A second call keeps the first Core.
Core& install_core(CoreLinks links, Settings loaded_settings, History loaded_history,
                   HeldAtStart held_at_start = {});

// The Core in CORE. Using it before start-up has set it is a programming error: the program
// stops with "core not initialised".
[[nodiscard]] Core& core();

} // namespace kestrin
