#pragma once
// The page's settings command and the tray's takeover toggle.
#include "app/core.hpp"
#include "records/settings.hpp"

namespace kestrin {

// The record a save stored, and whether the settings file still has not been read since it
// was held at start-up (the page's copy is then marked "held", see held_settings.hpp).
struct SavedSettings {
    Settings settings;
    bool held = false;
};

// Stores the page's whole record (in memory and in "settings.json"), keeps the keyboard hook's
// switch and the tray's check item in step, and re-applies the Explorer verbs and the
// start-with-Windows entry when either of their settings changed. Answers the record stored
// (with a settings file held at start-up, the file's record with this change on top once it
// reads; see held_settings.hpp). `page_held`: the page's record was marked "held"; when the
// file's record has been adopted since, only the fields changed on the page go on top of it.
SavedSettings save_settings(Core& core, Settings next, bool page_held = false);

// Turns the Ctrl+V takeover on or off and tells the page with a "settings" event.
void set_takeover(Core& core, bool on);

} // namespace kestrin
