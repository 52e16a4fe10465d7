#pragma once
// The bodies of the page's commands on the job list, single jobs, the history and small pieces
// of process state. None reports an error: an id that matches no job or a word that is not
// recognised changes nothing.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core.hpp"
#include "records/history.hpp"

namespace kestrin {

// The first listed job with this id, or nullptr. The reference outlives the jobs lock.
[[nodiscard]] JobPtr find_job(Core& core, std::uint64_t id);

// Removes the jobs with this id whose status is final. The caller holds the jobs lock.
void dismiss_job(std::vector<JobPtr>& jobs, std::uint64_t id);
// Removes every job whose status is final, keeping the order of the others. The caller holds
// the jobs lock.
void clear_finished_jobs(std::vector<JobPtr>& jobs);

// "dismiss", "skip", "open", "pause", "resume", "cancel", "force", "retry".
void job_action(Core& core, std::uint64_t id, const std::string& action);
void job_answer(Core& core, std::uint64_t id, std::string answer);
void clear_finished(Core& core);
// The history, newest first (with a history file held at start-up, see held_history.hpp).
[[nodiscard]] History history(Core& core);
void clear_history(Core& core);
void set_after(Core& core, std::string action);
void keep_open(Core& core);
void open_path(Core& core, const std::string& path, bool select);

// Cancels every job and ends the program after the quit delay with exit code 0.
void quit(Core& core);
// The body of the thread that quit starts.
void delayed_exit(Core& core);

// Ends the program with exit code 0 once no listed job's run is still taking steps, waiting
// for them at most the timing's quit_run_wait. A job whose status is final still finishes its
// run (its history entry, the finished sound), and a copy that was cancelled stops: the
// process must not end under them.
void exit_once_runs_end(Core& core);

// Waits until no listed job's run is still going, at most `limit`. False when one still is.
[[nodiscard]] bool wait_for_job_runs(Core& core, std::chrono::milliseconds limit);

} // namespace kestrin
