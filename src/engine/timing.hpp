#pragma once
// Every delay, period and time-out of the engine and the application in one place. Production
// uses the defaults below; a test shortens the ones that are not what it is testing.
#include <chrono>

namespace kestrin {

struct Timing {
    using ms = std::chrono::milliseconds;
    using seconds = std::chrono::seconds;

    // Engine.
    ms queue_recheck{300}; // a queued job asks again whether it must keep waiting
    ms wake_wait{250};     // longest single wait on a job's wake counter (pause gate, prompts)

    // Status ticker and finished jobs.
    ms ticker_period{250};         // sleep between two ticks of the status ticker
    ms tooltip_interval{1000};     // least time between two tray tooltip refreshes
    ms finish_watcher_delay{2500}; // a clean paste job's window goes back to the tray after this

    // Window and quitting.
    ms topmost_spell{800}; // the window stays above others this long after a paste hand-over
    ms quit_delay{400};    // the process exits this long after the quit command
    // ...and after the jobs' runs have taken their last steps (a cancelled copy stopping, the
    // history entry written), waiting at most this long for a copy that does not stop.
    ms quit_run_wait{5000};

    // Launch hand-over ("--copyto"/"--moveto" paths gathered into one pick).
    ms pending_flush_poll{120};  // the flusher looks this often
    ms pending_flush_quiet{350}; // paths are handed over once none arrived for this long

    // Clipboard.
    ms clipboard_retry{25}; // pause between two attempts to open the clipboard
    int clipboard_attempts = 20;

    // Updater.
    seconds update_first_check_delay{20};
    seconds update_check_interval{10800};
    seconds update_request_throttle{600};
    ms update_progress_interval{400};
    seconds update_busy_retry{15};
    ms update_install_delay{600};
};

// The defaults, for code that is not handed a Timing of its own.
inline constexpr Timing DEFAULT_TIMING{};

} // namespace kestrin
