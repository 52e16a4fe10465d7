#pragma once
// The update thread as the program runs it: the pass publishes its status through
// set_update_status, asks the job list and the window of the core, keeps the relaunch marker
// in the data folder and takes the time from the system. The updater itself (the thread and
// its pass) lives in the updater layer, which does not know the core; this is the wiring.
#include "app/core.hpp"
#include "sys/file_system.hpp"
#include "sys/system.hpp"
#include "updater/update_cycle.hpp"

namespace kestrin {

// The links of the program's update thread, with the core's timing and the real waits.
[[nodiscard]] UpdateLinks app_update_links(Core& core, const FileSystem& fs, const System& system,
                                           UpdaterFactory build_updater);

// The process exit that the install step asks for once the installer runs: the host's exit
// path with code 0 (the tray icon goes first). Without a host, nothing.
void exit_for_update();

} // namespace kestrin
