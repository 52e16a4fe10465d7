#pragma once
// The process state of the application: the job list, the history, the armed after-all-
// transfers action, the events held back until the page is ready, the settings and a few
// flags. Each part has its own lock or is atomic.
//
// Lock order (code that needs two takes them in this order; everything else takes one at a
// time): settings -> jobs -> a job's own locks; settings -> after -> intents -> update status
// (only bootstrap nests these). No core lock is held while the page, the tray, the window or
// the shell is called, except that the finish watcher asks for the window to be hidden while it
// holds the jobs lock, which is safe only because every window request is posted, and that
// emit_intent hands an event to the page under the intents lock, which is safe because sending
// an event only queues it and never waits for the page or the UI thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app_host.hpp"
#include "app/app_stores.hpp"
#include "app/job_engine.hpp"
#include "app/settings_changes.hpp"
#include "app/shell_api.hpp"
#include "app/wait_clock.hpp"
#include "engine/job.hpp"
#include "engine/job_host.hpp"
#include "engine/timing.hpp"
#include "records/history.hpp"
#include "records/settings.hpp"
#include "json/value.hpp"

namespace kestrin {

// What to do once every transfer has ended: the text the page stored, compared with "none"
// exactly. The page offers these three names.
using AfterAction = std::string;
inline constexpr std::string_view AFTER_ACTION_NAMES[] = {"none", "sleep", "shutdown"};

// One held-back event.
struct Intent {
    std::string name;
    json::Value payload;
};

// Paths of Explorer verbs and later launches waiting to be shown together.
struct PendingSources {
    std::vector<std::string> files;
    std::chrono::steady_clock::time_point last_added{};
    bool is_move = false;
    bool flusher_running = false;
};

// Everything the core reaches outside itself. In production the three slots are the
// process-wide APP_HANDLE, TAKEOVER_ENABLED and TAKEOVER_MENU_ITEM; tests give their own.
struct CoreLinks {
    HostSlot* app_handle = nullptr;
    std::atomic<bool>* takeover_enabled = nullptr;
    TrayItemSlot* takeover_menu_item = nullptr;
    ShellApi* shell = nullptr;
    JobEngine* engine = nullptr;
    AppStores* stores = nullptr;
    Timing timing{};
    // The clock the launch flusher reads and sleeps on; none: the steady clock.
    WaitClock* clock = nullptr;
    // Wall-clock seconds since 1970-01-01 UTC (0 before that).
    std::function<std::uint64_t()> unix_seconds;
    // The running program's version text.
    std::string version;
};

// Which stored files were there at start-up but held by another program for longer than
// start-up waited: what was loaded for them (the default settings, the empty history) is not
// the user's.
struct HeldAtStart {
    bool settings = false;
    bool history = false;
};

class Core final : public JobHost {
public:
    Core(CoreLinks links, Settings loaded_settings, History loaded_history,
         HeldAtStart held_at_start = {});
    // Production never destroys its Core. A test's Core waits here for the helper threads it
    // started (finish watchers, the delayed exit) so none of them outlives it.
    ~Core() override;

    // --- JobHost
    [[nodiscard]] bool must_wait(const Job& job) override;
    void mark_dirty() override;
    void job_finished(const JobPtr& job) override;

    // --- state, in declared order
    std::mutex jobs_lock;
    std::vector<JobPtr> jobs; // creation order

    std::mutex history_lock;
    History history; // newest first, at most HISTORY_LIMIT
    // Set while the history file has not been read since another program held it at start-up
    // (see held_history.hpp): `history` then holds only this session's entries and nothing is
    // written over the file until it reads. `history_cleared_while_held`: the user cleared the
    // history meanwhile, so the file's entries are not taken back. Both under the history lock.
    bool history_held = false;
    bool history_cleared_while_held = false;

    std::mutex after_lock;
    AfterAction after = "none";

    std::mutex intents_lock;
    std::vector<Intent> intents; // oldest first

    std::atomic<std::uint64_t> next_job_id{1};

    std::mutex settings_lock;
    Settings settings;
    // Set while the settings file has not been read since another program held it at start-up
    // (see held_settings.hpp): nothing is written over it and nothing of `settings` is applied
    // to the shell until it reads. `settings_changed_while_held` marks the fields the user
    // changed meanwhile (whatever their last value), to be put on top of the file's record.
    // Both under the settings lock.
    bool settings_held = false;
    SettingsChanges settings_changed_while_held;
    // Set once the file's record is adopted: the record the page's next record marked "held"
    // was built on. First `settings` just before the adoption, then the page's own record (as
    // it sent it) of each save so marked handled since. Under the settings lock.
    std::optional<Settings> held_page_base;

    std::mutex pending_sources_lock;
    PendingSources pending_sources;

    std::atomic<bool> jobs_dirty{false};
    std::atomic<bool> auto_hide{false};
    // Set by bootstrap while it holds the intents lock; never cleared (an event that finds no
    // page listening is queued for the next bootstrap all the same, see emit_intent).
    std::atomic<bool> page_ready{false};
    // Set once the program has begun to quit (the quit command, a tray Quit with nothing
    // unfinished, the exit for an update); never cleared. From then on later launches are
    // refused, so that they wait for this process to end and start afresh, and no rerun starts.
    std::atomic<bool> quitting{false};

    // --- links
    [[nodiscard]] const CoreLinks& links() const noexcept { return links_; }
    // The host when set-up has stored it (APP_HANDLE), else nullptr.
    [[nodiscard]] AppHost* host() const noexcept;
    [[nodiscard]] ShellApi& shell() const noexcept { return *links_.shell; }
    [[nodiscard]] JobEngine& engine() const noexcept { return *links_.engine; }
    [[nodiscard]] AppStores& stores() const noexcept { return *links_.stores; }
    [[nodiscard]] const Timing& timing() const noexcept { return links_.timing; }
    [[nodiscard]] WaitClock& clock() const noexcept {
        return links_.clock != nullptr ? *links_.clock : steady_wait_clock();
    }

    // Runs the body on a detached helper thread that the core counts (see the destructor).
    // False when the thread could not be started.
    bool spawn_helper(std::function<void()> body);
    // Waits until every helper thread started so far has ended.
    void wait_for_helpers();

private:
    CoreLinks links_;
    std::mutex helpers_lock_;
    std::condition_variable helpers_cv_;
    int helpers_ = 0;
};

} // namespace kestrin
