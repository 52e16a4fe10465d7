#pragma once
// The page's settings command and the tray's takeover toggle.
#include "app/core.hpp"
#include "records/settings.hpp"

namespace kestrin {

// Stores the page's whole record (in memory and in "settings.json"), keeps the keyboard hook's
// switch and the tray's check item in step, and re-applies the Explorer verbs and the
// start-with-Windows entry when either of their settings changed. Answers the record stored
// (with a settings file held at start-up, the file's record with this change on top once it
// reads; see held_settings.hpp).
Settings save_settings(Core& core, Settings next);

// Turns the Ctrl+V takeover on or off and tells the page with a "settings" event.
void set_takeover(Core& core, bool on);

} // namespace kestrin
