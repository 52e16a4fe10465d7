/*
 * Adopts a held settings file once a reread succeeds, tracks the fields changed while it was held,
 * and builds the settings records handed to the page. The work splits into two kinds of step. Some
 * run with the settings lock held: adopting, changing, storing and setting the hook's switch.
 * Others run after the lock is released and call the shell, the tray or the page on a copy of the
 * settings.
 */
#include "app/held_settings.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "app/events.hpp"
#include "records/settings_json.hpp"

namespace kestrin {

bool adopt_held_settings(Core& core) {
    if (!core.settings_held) {
        return false;
    }
    SettingsLoad load = core.stores().reread_settings();
    if (load.held) {
        return false; // still held: the next write tries again
    }
    core.held_page_base = core.settings;
    core.settings = settings_with_changes(std::move(load.settings),
                                          core.settings_changed_while_held, core.settings);
    core.settings_held = false;
    // The marks are cleared so they do not outlive the hold they were made in.
    core.settings_changed_while_held = {};
    mirror_takeover_switch(core, core.settings.takeover);
    return true;
}

void change_settings(Core& core, Settings next) {
    if (core.settings_held) {
        mark_changes(core.settings_changed_while_held, core.settings, next);
    }
    core.settings = std::move(next);
}

void store_settings(Core& core) {
    if (!core.settings_held) {
        core.stores().write_settings(core.settings);
    }
}

void settings_adopted(Core& core) {
    // The settings are copied under the lock, so the tray, shell and page calls below run with no
    // core lock held.
    Settings copy;
    {
        std::lock_guard lock(core.settings_lock);
        copy = core.settings;
    }
    mirror_takeover_item(core, copy.takeover);
    core.shell().apply_shell_integration(copy.context_menu, copy.autostart);
    emit_intent(core, "settings", page_settings_value(copy, false));
}

void apply_shell_integration_at_start(Core& core) {
    Settings copy;
    {
        std::lock_guard lock(core.settings_lock);
        if (core.settings_held) {
            return; // applied once the file reads
        }
        copy = core.settings;
    }
    core.shell().apply_shell_integration(copy.context_menu, copy.autostart);
}

void write_page_settings(json::Writer& w, const Settings& s, bool held) {
    w.begin_object();
    write_json_members(w, s);
    if (held) {
        w.key(PAGE_HELD_KEY).boolean(true);
    }
    w.end_object();
}

std::string page_settings_json(const Settings& s, bool held) {
    json::Writer w(json::Style::Compact);
    write_page_settings(w, s, held);
    return w.take();
}

json::Value page_settings_value(const Settings& s, bool held) {
    json::Value value = settings_to_value(s);
    if (held) {
        json::Object& members = *value.as_object();
        // This finds the first key that sorts after "held", so the object stays in byte order. For
        // example, with keys "autostart" and "verify", "held" is put before "verify". When no key
        // sorts after it, find_if returns end and the key is appended.
        const auto at = std::find_if(members.begin(), members.end(),
                                     [](const json::Member& m) { return m.first > PAGE_HELD_KEY; });
        members.emplace(at, std::string(PAGE_HELD_KEY), json::Value::boolean(true));
    }
    return value;
}

bool page_settings_held(const json::Value& record) {
    // find_last takes the last "held" member, so a record carrying the key twice is judged by its
    // final value. Anything as_bool does not read as true answers false.
    const json::Value* held = record.find_last(PAGE_HELD_KEY);
    return held != nullptr && held->as_bool() == std::optional<bool>(true);
}

// The keyboard hook's switch is set while the settings lock is still held, so that of two
// settings changes racing each other the one stored last is also the one the hook follows.
// It is a plain atomic store, nothing outside the process is called.
void mirror_takeover_switch(Core& core, bool on) {
    // Either link may be null, and then nothing is mirrored.
    if (core.links().takeover_enabled != nullptr) {
        core.links().takeover_enabled->exchange(on);
    }
}

void mirror_takeover_item(Core& core, bool on) {
    if (core.links().takeover_menu_item != nullptr) {
        // get() may also yield null, so the item is checked only when it exists.
        if (TrayCheckItem* item = core.links().takeover_menu_item->get()) {
            item->set_checked(on);
        }
    }
}

} // namespace kestrin
