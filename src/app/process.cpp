/*
 * Holds the process-wide Core and host slots and builds the Core once: install_core creates it,
 * mirrors its takeover setting and publishes it through CORE, after which core() hands it to any
 * caller.
 */
#include "app/process.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kestrin {

SetOnce<Core> CORE;
HostSlot APP_HANDLE;
TrayItemSlot TAKEOVER_MENU_ITEM;

CoreLinks process_links() {
    CoreLinks links;
    links.app_handle = &APP_HANDLE;
    links.takeover_enabled = &TAKEOVER_ENABLED;
    links.takeover_menu_item = &TAKEOVER_MENU_ITEM;
    return links;
}

Core& install_core(CoreLinks links, Settings loaded_settings, History loaded_history,
                   HeldAtStart held_at_start) {
    if (Core* existing = CORE.get()) {
        return *existing;
    }
    auto* created = new Core(std::move(links), std::move(loaded_settings),
                             std::move(loaded_history), held_at_start);
    TAKEOVER_ENABLED.store(created->settings.takeover);
    if (!CORE.set(created)) {
        delete created; // another thread was first
    }
    // Reads CORE again rather than returning created, so a caller that lost the race gets the Core
    // that won.
    return *CORE.get();
}

Core& core() {
    Core* c = CORE.get();
    if (c == nullptr) {
        std::fputs("core not initialised\n", stderr);
        std::fflush(stderr);
        std::abort();
    }
    return *c;
}

} // namespace kestrin
