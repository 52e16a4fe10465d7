/*
 * Decides how the main window and tray respond. show_main_window sorts a call into a user request
 * or a hand-over that arms auto-hide and an always-on-top spell ended by a helper thread.
 * request_quit checks the jobs under jobs_lock before exiting or asking the page, and the tray
 * handlers map menu ids and icon events onto these.
 */
#include "app/window_control.hpp"

#include <thread>

#include "app/commands.hpp"
#include "app/events.hpp"
#include "app/settings_commands.hpp"

namespace kestrin {

namespace {

bool window_shown(AppHost& host) {
    if (!host.main_window_visible().value_or(false)) {
        return false;
    }
    return !host.main_window_minimized().value_or(false);
}

// The end of the always-on-top spell, on its own short-lived thread.
void delayed_window_message(Core& core, AppHost& host) {
    std::this_thread::sleep_for(core.timing().topmost_spell);
    host.set_main_window_topmost(false);
}

} // namespace

void show_main_window(Core& core, std::optional<std::string_view> view, bool arm_auto_hide) {
    AppHost* host = core.host();
    if (host == nullptr || !host->main_window_exists()) {
        return;
    }
    const bool was_shown = window_shown(*host);
    // Example: armed while the window is already shown gives false here, so neither auto-hide nor
    // the topmost spell is touched.
    const bool brought_up_for_hand_over = arm_auto_hide && !was_shown;
    if (!arm_auto_hide) {
        core.auto_hide.exchange(false);
        host->request_update_check(false);
    } else if (brought_up_for_hand_over) {
        core.auto_hide.exchange(true);
    }
    host->bring_up_main_window();
    if (brought_up_for_hand_over) {
        host->set_main_window_topmost(true);
        // The helper captures host by pointer, sleeps for the topmost spell and then clears
        // topmost on that same host.
        if (!core.spawn_helper([&core, host] { delayed_window_message(core, *host); })) {
            // Without the timer thread the spell ends at once rather than never.
            host->set_main_window_topmost(false);
        }
    }
    if (view) {
        emit_intent(core, "navigate", json::Value::string(std::string(*view)));
    }
}

bool main_window_shown(Core& core) {
    AppHost* host = core.host();
    if (host == nullptr || !host->main_window_exists()) {
        return false;
    }
    return window_shown(*host);
}

void request_quit(Core& core) {
    bool unfinished = false;
    {
        std::lock_guard lock(core.jobs_lock);
        for (const JobPtr& job : core.jobs) {
            // One unfinished job is enough; the loop stops at the first, and the lock is released
            // before any window or event call.
            if (!is_final(job_status(*job))) {
                unfinished = true;
                break;
            }
        }
    }
    if (!unfinished) {
        core.quitting.store(true);
        // A job that has just ended may still be writing its history entry: the exit waits
        // for it off the UI thread.
        if (!core.spawn_helper([&core] { exit_once_runs_end(core); })) {
            // If no helper thread can be started, the wait for runs to end happens on this thread
            // instead of the exit being skipped.
            exit_once_runs_end(core);
        }
        return;
    }
    show_main_window(core, VIEW_TRANSFERS, false);
    emit_intent(core, "confirm-quit", json::Value::null());
}

void on_tray_menu(Core& core, std::string_view id) {
    if (id == TRAY_OPEN) {
        show_main_window(core, std::nullopt, false);
    } else if (id == TRAY_NEW) {
        show_main_window(core, VIEW_NEW, false);
    } else if (id == TRAY_TAKEOVER) {
        std::optional<bool> checked;
        if (TrayItemSlot* slot = core.links().takeover_menu_item) {
            if (TrayCheckItem* item = slot->get()) {
                checked = item->is_checked();
            }
        }
        // checked stays empty when the links have no slot or the slot holds no item, and value_or
        // then turns takeover on.
        set_takeover(core, checked.value_or(true));
    } else if (id == TRAY_QUIT) {
        request_quit(core);
    }
}

void on_tray_icon(Core& core, TrayIconEvent event) {
    if (event == TrayIconEvent::left_up) {
        show_main_window(core, std::nullopt, false);
    }
}

void handle_window_close(Core& core) {
    if (AppHost* host = core.host()) {
        host->hide_main_window();
    }
}

} // namespace kestrin
