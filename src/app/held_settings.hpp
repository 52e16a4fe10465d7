#pragma once
// The settings in the core and their file, when another program (a backup tool, a scanner at
// log-on) held "settings.json" for longer than start-up waited. The defaults the program then
// runs on are not the user's settings: nothing is written over the file and nothing of them is
// applied to the shell (the Explorer verbs, start with Windows) or to the Ctrl+V takeover.
// Before each write the file is read again; once it reads, its record is adopted with the
// changes made in the meantime on top, written, applied and shown to the page.
//
// Every settings record the page gets before then (the start-up reply's, a save's reply, a
// "settings" event) carries the page-only key "held": true, never written to the file (the
// settings reader skips it). The page sends its whole record back; a save of a record so
// marked that arrives after the adoption (made by a job or the tray before the page heard of
// it) was built on the record in force before it, or on the page's own record of its previous
// save so marked, and only the fields changed on the page go on top of the adopted record (see
// save_settings).
#include <string>
#include <string_view>

#include "app/core.hpp"
#include "app/settings_changes.hpp"
#include "records/settings.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace kestrin {

// With the settings lock held: core.settings becomes `next`. While the file is held, every
// field `next` gives another value is marked as changed by the user, so that its last value
// goes over the file's once it reads, even if it was set back to the value it started with.
void change_settings(Core& core, Settings next);

// With the settings lock held, before a write of the settings: while the file has not been
// read since it was held at start-up, reads it again. Once it reads (or turns out absent or
// damaged, when the defaults stand in for it as at any start), core.settings becomes its record
// with the fields changed since start on top (the record before is kept as
// core.held_page_base), the keyboard hook's switch follows, and the answer is true:
// the caller calls settings_adopted once it has released the lock. False otherwise.
// A job's recent folder and the tray's takeover item change core.settings after this call, so
// that the record kept is one the page may hold; the page's save puts its record in first.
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

// The page-only key of a settings record handed out while the file is held.
inline constexpr std::string_view PAGE_HELD_KEY = "held";

// A settings record as the page gets it: the settings' keys in declared order, then
// "held": true when `held`; as text (compact) or as an event's payload (keys in byte order).
void write_page_settings(json::Writer& w, const Settings& s, bool held);
[[nodiscard]] std::string page_settings_json(const Settings& s, bool held);
[[nodiscard]] json::Value page_settings_value(const Settings& s, bool held);

// True when a settings record from the page carries "held": true.
[[nodiscard]] bool page_settings_held(const json::Value& record);

// The keyboard hook's switch (set while the settings lock is held) and the tray's check item
// (set with no core lock held) following the takeover setting.
void mirror_takeover_switch(Core& core, bool on);
void mirror_takeover_item(Core& core, bool on);

} // namespace kestrin
