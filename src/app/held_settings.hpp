#pragma once
// The settings in the core and their file, when another program (a backup tool, a scanner at
// log-on) held "settings.json" for longer than start-up waited. The defaults the program then
// runs on are not the user's settings: nothing is written over the file and nothing of them is
// applied to the shell (the Explorer verbs, start with Windows) or to the Ctrl+V takeover.
// Before each write the file is read again; once it reads, its record is adopted with the
// changes made in the meantime on top, written, applied and shown to the page.
#include "app/core.hpp"
#include "records/settings.hpp"

namespace kestrin {

// With the settings lock held, before a write of the settings: while the file has not been
// read since it was held at start-up, reads it again. Once it reads (or turns out absent or
// damaged, when the defaults stand in for it as at any start), core.settings becomes its record
// with the changes made since start on top, the keyboard hook's switch follows, and the answer
// is true: the caller calls settings_adopted once it has released the lock. False otherwise.
[[nodiscard]] bool adopt_held_settings(Core& core);

// With the settings lock held: writes core.settings to the file, unless the file has not been
// read since it was held at start-up.
void store_settings(Core& core);

// With no core lock held, after adopt_held_settings answered true: the Explorer verbs, start
// with Windows and the tray's takeover item follow the settings now in force, and the page is
// told with a "settings" event.
void settings_adopted(Core& core);

// Set-up's step: the Explorer verbs and start with Windows are written from the settings, unless
// the file has not been read since it was held at start-up.
void apply_shell_integration_at_start(Core& core);

// The file's record with every field that differs between `at_start` and `now` taken from
// `now`; a changed recent list puts its folders first, the file's own after them (each folder
// once, ignoring ASCII letter case), within the limit.
[[nodiscard]] Settings settings_with_changes(Settings file, const Settings& at_start,
                                             const Settings& now);

// The keyboard hook's switch (set while the settings lock is held) and the tray's check item
// (set with no core lock held) following the takeover setting.
void mirror_takeover_switch(Core& core, bool on);
void mirror_takeover_item(Core& core, bool on);

} // namespace kestrin
