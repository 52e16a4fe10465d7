/*
 * Wires the updater's callbacks to the application: each link forwards to the core's job, window
 * and update-status functions or to the relaunch marker helpers, and exit_for_update ends the
 * process through the host.
 */
#include "app/update_thread.hpp"

#include <utility>

#include "app/events.hpp"
#include "app/process.hpp"
#include "app/update_events.hpp"
#include "app/window_control.hpp"
#include "updater/relaunch_marker.hpp"

namespace kestrin {

UpdateLinks app_update_links(Core& core, const FileSystem& fs, const System& system,
                             UpdaterFactory build_updater) {
    UpdateLinks links;
    links.build_updater = std::move(build_updater);
    links.set_status = [](const std::function<void(UpdateStatus&)>& change) {
        set_update_status(change);
    };
    links.set_progress = [](double progress) { set_update_progress(progress); };
    // These lambdas capture core, fs and system by reference, so those objects must outlive the
    // returned links and the update thread that calls them.
    links.transfers_active = [&core] { return transfers_active(core); };
    links.main_window_shown = [&core] { return main_window_shown(core); };
    links.write_relaunch_marker = [&fs, &system](bool show) {
        write_relaunch_marker(fs, system, show);
    };
    links.delete_relaunch_marker = [&fs, &system] { delete_relaunch_marker(fs, system); };
    links.clock = &system;
    links.waits = &real_update_waits();
    links.timing = core.timing();
    return links;
}

void exit_for_update() {
    if (Core* c = CORE.get()) {
        c->quitting.store(true);
    }
    if (AppHost* host = APP_HANDLE.get()) {
        host->exit_app(0);
    }
}

} // namespace kestrin
