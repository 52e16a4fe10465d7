#include "app/settings_changes.hpp"

#include <utility>

#include "app/jobs.hpp"

namespace kestrin {
namespace {

// Calls `visit(field, mark)` for every field with a single value; the recent list, which is
// merged rather than replaced, is handled on its own.
template <typename Visit> void each_single_field(Visit&& visit) {
    visit(&Settings::takeover, &SettingsChanges::takeover);
    visit(&Settings::context_menu, &SettingsChanges::context_menu);
    visit(&Settings::autostart, &SettingsChanges::autostart);
    visit(&Settings::conflict, &SettingsChanges::conflict);
    visit(&Settings::verify, &SettingsChanges::verify);
    visit(&Settings::queue_same_drive, &SettingsChanges::queue_same_drive);
    visit(&Settings::auto_close, &SettingsChanges::auto_close);
    visit(&Settings::sound, &SettingsChanges::sound);
    visit(&Settings::threads, &SettingsChanges::threads);
}

} // namespace

void mark_changes(SettingsChanges& changes, const Settings& before, const Settings& after) {
    each_single_field([&](auto field, auto mark) {
        if (after.*field != before.*field) {
            changes.*mark = true;
        }
    });
    if (after.recent != before.recent) {
        changes.recent = true;
    }
}

SettingsChanges changes_between(const Settings& before, const Settings& after) {
    SettingsChanges changes;
    mark_changes(changes, before, after);
    return changes;
}

Settings settings_with_changes(Settings base, const SettingsChanges& changes, const Settings& now) {
    each_single_field([&](auto field, auto mark) {
        if (changes.*mark) {
            base.*field = now.*field;
        }
    });
    // last_version is never taken: while the file was held the start-up reply set the running
    // version in memory; the file's own is the one the program was updated from.
    if (changes.recent) {
        for (auto folder = now.recent.rbegin(); folder != now.recent.rend(); ++folder) {
            drop_recent(base.recent, *folder);
            base.recent.insert(base.recent.begin(), *folder);
        }
        if (base.recent.size() > RECENT_LIMIT) {
            base.recent.resize(RECENT_LIMIT);
        }
    }
    return base;
}

Settings settings_with_changes(Settings base, const Settings& before, const Settings& now) {
    return settings_with_changes(std::move(base), changes_between(before, now), now);
}

} // namespace kestrin
