#include "app/settings_commands.hpp"

#include "app/events.hpp"
#include "records/settings_json.hpp"

namespace kestrin {

namespace {

// The keyboard hook's switch is set while the settings lock is still held, so that of two
// settings changes racing each other the one stored last is also the one the hook follows.
// It is a plain atomic store, nothing outside the process is called.
void mirror_takeover_switch(Core& core, bool on) {
    if (core.links().takeover_enabled != nullptr) {
        core.links().takeover_enabled->exchange(on);
    }
}

// The tray's check item is set after the lock is released.
void mirror_takeover_item(Core& core, bool on) {
    if (core.links().takeover_menu_item != nullptr) {
        if (TrayCheckItem* item = core.links().takeover_menu_item->get()) {
            item->set_checked(on);
        }
    }
}

} // namespace

Settings save_settings(Core& core, Settings next) {
    Settings old;
    {
        // The file is written while the lock is held, like every other write of it, so two
        // writes never share the temporary file at once and the file always holds the record
        // stored last.
        std::lock_guard lock(core.settings_lock);
        old = core.settings;
        core.stores().write_settings(next);
        core.settings = next;
        mirror_takeover_switch(core, next.takeover);
    }
    mirror_takeover_item(core, next.takeover);
    if (next.context_menu != old.context_menu || next.autostart != old.autostart) {
        core.shell().apply_shell_integration(next.context_menu, next.autostart);
    }
    return next;
}

void set_takeover(Core& core, bool on) {
    Settings copy;
    {
        std::lock_guard lock(core.settings_lock);
        core.settings.takeover = on;
        copy = core.settings;
        core.stores().write_settings(copy);
        mirror_takeover_switch(core, on);
    }
    mirror_takeover_item(core, on);
    emit_intent(core, "settings", settings_to_value(copy));
}

} // namespace kestrin
