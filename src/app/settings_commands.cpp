#include "app/settings_commands.hpp"

#include <utility>

#include "app/events.hpp"
#include "app/held_settings.hpp"
#include "records/settings_json.hpp"

namespace kestrin {

Settings save_settings(Core& core, Settings next) {
    Settings old;
    Settings stored;
    bool adopted = false;
    bool held = false;
    {
        // The file is written while the lock is held, like every other write of it, so two
        // writes never share the temporary file at once and the file always holds the record
        // stored last.
        std::lock_guard lock(core.settings_lock);
        old = core.settings;
        core.settings = std::move(next);
        adopted = adopt_held_settings(core);
        store_settings(core);
        stored = core.settings;
        held = core.settings_held;
        mirror_takeover_switch(core, stored.takeover);
    }
    if (adopted) {
        settings_adopted(core);
        return stored;
    }
    mirror_takeover_item(core, stored.takeover);
    if (!held && (stored.context_menu != old.context_menu || stored.autostart != old.autostart)) {
        core.shell().apply_shell_integration(stored.context_menu, stored.autostart);
    }
    return stored;
}

void set_takeover(Core& core, bool on) {
    Settings copy;
    bool adopted = false;
    {
        std::lock_guard lock(core.settings_lock);
        core.settings.takeover = on;
        adopted = adopt_held_settings(core);
        store_settings(core);
        copy = core.settings;
        mirror_takeover_switch(core, copy.takeover);
    }
    if (adopted) {
        settings_adopted(core); // tells the page too
        return;
    }
    mirror_takeover_item(core, copy.takeover);
    emit_intent(core, "settings", settings_to_value(copy));
}

} // namespace kestrin
