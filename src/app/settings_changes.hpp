#pragma once
// Which fields of the settings the user changed, and putting those fields on top of another
// record. While the settings file is held at start-up, every change of a field is noted as it
// is made, so that a setting changed and set back still counts as the user's last choice.
#include "records/settings.hpp"

namespace kestrin {

// One mark per field the user can change; the version last run has none (it is never the
// user's choice).
struct SettingsChanges {
    bool takeover = false;
    bool context_menu = false;
    bool autostart = false;
    bool conflict = false;
    bool verify = false;
    bool queue_same_drive = false;
    bool auto_close = false;
    bool sound = false;
    bool threads = false;
    bool recent = false;

    friend bool operator==(const SettingsChanges&, const SettingsChanges&) = default;
};

// Marks every field whose value differs between `before` and `after`; marks already set stay.
void mark_changes(SettingsChanges& changes, const Settings& before, const Settings& after);

// The fields that differ between `before` and `after`.
[[nodiscard]] SettingsChanges changes_between(const Settings& before, const Settings& after);

// `base` with every marked field taken from `now`, except the version last run, which stays
// the base's; a marked recent list puts its folders first, the base's own after them (each
// folder once, ignoring ASCII letter case), within the limit.
[[nodiscard]] Settings settings_with_changes(Settings base, const SettingsChanges& changes,
                                             const Settings& now);

// `base` with every field that differs between `before` and `now` taken from `now`, as above.
[[nodiscard]] Settings settings_with_changes(Settings base, const Settings& before,
                                             const Settings& now);

} // namespace kestrin
