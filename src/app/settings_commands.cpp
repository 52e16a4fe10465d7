#include "app/settings_commands.hpp"

#include <optional>
#include <utility>

#include "app/events.hpp"
#include "app/held_settings.hpp"

namespace kestrin {

SavedSettings save_settings(Core& core, Settings next, bool page_held) {
    Settings old;
    SavedSettings saved;
    Settings& stored = saved.settings;
    bool adopted = false;
    {
        // The file is written while the lock is held, like every other write of it, so two
        // writes never share the temporary file at once and the file always holds the record
        // stored last.
        std::lock_guard lock(core.settings_lock);
        old = core.settings;
        std::optional<Settings> as_sent = page_held ? std::optional(next) : std::nullopt;
        if (page_held && core.held_page_base) {
            // The page's record predates the adoption (made by a job or the tray before the
            // page heard of it): taken whole it would put the defaults back over the user's.
            // Only what the page changed on the record it built on goes on top.
            next = settings_with_changes(core.settings, *core.held_page_base, next);
        }
        change_settings(core, std::move(next));
        adopted = adopt_held_settings(core);
        if (as_sent && !core.settings_held) {
            // The page's next record so marked is built on this one, not on the record before
            // the adoption: a field the page sets back (a quick double click) then still counts
            // as changed.
            core.held_page_base = std::move(as_sent);
        }
        store_settings(core);
        stored = core.settings;
        saved.held = core.settings_held;
        mirror_takeover_switch(core, stored.takeover);
    }
    if (adopted) {
        settings_adopted(core);
        return saved;
    }
    mirror_takeover_item(core, stored.takeover);
    if (!saved.held &&
        (stored.context_menu != old.context_menu || stored.autostart != old.autostart)) {
        core.shell().apply_shell_integration(stored.context_menu, stored.autostart);
    }
    return saved;
}

void set_takeover(Core& core, bool on) {
    Settings copy;
    bool adopted = false;
    bool held = false;
    {
        std::lock_guard lock(core.settings_lock);
        adopted = adopt_held_settings(core); // before the change, see held_settings.hpp
        Settings next = core.settings;
        next.takeover = on;
        change_settings(core, std::move(next));
        store_settings(core);
        copy = core.settings;
        held = core.settings_held;
        mirror_takeover_switch(core, copy.takeover);
    }
    if (adopted) {
        settings_adopted(core); // tells the page too
        return;
    }
    mirror_takeover_item(core, copy.takeover);
    emit_intent(core, "settings", page_settings_value(copy, held));
}

} // namespace kestrin
