/*
 * Turns transfer requests into engine jobs and handles what follows each job's end: a history
 * entry, a sound, the armed after-action and the auto-hide watcher. create_job takes its defaults
 * from a settings copy and registers the job. It then puts the destination first among the recent
 * ones under the settings lock, adopting a held file beforehand, and only after that starts the
 * job's thread. Core::must_wait holds a job behind older unfinished jobs on a shared volume when
 * the setting asks for it.
 */
#include "app/jobs.hpp"

#include <algorithm>
#include <utility>

#include "app/events.hpp"
#include "app/held_history.hpp"
#include "app/held_settings.hpp"
#include "records/data_files.hpp"
#include "util/path.hpp"
#include "util/unicode_case.hpp"

namespace kestrin {

namespace {

char ascii_lower(char c) {
    // Only A to Z are folded, so non-ASCII letters must match byte for byte.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::vector<JobPtr> copy_jobs(Core& core) {
    std::lock_guard lock(core.jobs_lock);
    return core.jobs;
}

bool shares_a_volume(const Job& a, const Job& b) {
    for (const std::string& x : a.volume_roots) {
        for (const std::string& y : b.volume_roots) {
            // Roots are compared exactly: two jobs share a volume when any root string of one
            // equals any root string of the other.
            if (x == y) {
                return true;
            }
        }
    }
    return false;
}

// What kept a finished job from ending clean: its failed files, and the errors of the job
// itself (a source it could not read, a folder it could not list or create, a linked folder
// passed over). The history and the sound both go by this.
std::uint64_t failures(const JobSnapshot& s) {
    // Example: 2 failed files and 1 job error give 3.
    return s.failed + s.errors.size();
}

} // namespace

StartResult start_transfer(Core& core, std::vector<std::string> sources, std::string_view dest,
                           Op op, std::optional<Conflict> conflict, std::optional<bool> verify) {
    const std::string_view trimmed = trim_unicode_space(dest);
    if (sources.empty()) {
        return std::string(NO_SOURCES_TEXT);
    }
    if (trimmed.empty()) {
        return std::string(NO_DEST_TEXT);
    }
    // Both optionals are folded into the one-byte form create_job takes. For example, a missing
    // conflict becomes 255, verify false becomes 0, and a missing verify becomes 2.
    const std::uint8_t conflict_byte =
        conflict ? static_cast<std::uint8_t>(*conflict) : CONFLICT_NOT_GIVEN;
    const std::uint8_t verify_byte = verify ? (*verify ? 1 : 0) : VERIFY_NOT_GIVEN;
    return create_job(core, std::move(sources), std::string(trimmed), op, "app", conflict_byte,
                      verify_byte);
}

void drop_recent(std::vector<std::string>& recent, std::string_view text) {
    std::erase_if(recent,
                  [&](const std::string& entry) { return equal_ignoring_ascii_case(entry, text); });
}

std::uint64_t create_job(Core& core, std::vector<std::string> sources, std::string dest, Op op,
                         std::string origin, std::uint8_t conflict, std::uint8_t verify) {
    Settings settings;
    {
        std::lock_guard lock(core.settings_lock);
        settings = core.settings;
    }
    const std::uint64_t id = core.next_job_id.fetch_add(1);
    // Any byte above Conflict::newer, including the 255 for "not given", falls back to the
    // settings' choice.
    const Conflict chosen_conflict = conflict <= static_cast<std::uint8_t>(Conflict::newer)
                                         ? static_cast<Conflict>(conflict)
                                         : settings.conflict;
    // Any verify byte other than 2 and 0 counts as true, for example 1 or 7.
    const bool chosen_verify = verify == VERIFY_NOT_GIVEN ? settings.verify : verify != 0;
    const std::string dest_text = path_text(dest);

    JobPtr job =
        core.engine().new_job(id, op, std::move(sources), std::move(dest), std::move(origin),
                              chosen_conflict, chosen_verify, settings.threads);
    {
        std::lock_guard lock(core.jobs_lock);
        core.jobs.push_back(job);
    }
    bool adopted = false;
    {
        std::lock_guard lock(core.settings_lock);
        adopted = adopt_held_settings(core); // before the change, see held_settings.hpp
        Settings next = core.settings;
        // The destination moves to the front, and any case variant of it is dropped first. So
        // "D:\X" followed by "d:\x" leaves one entry, and the list keeps at most RECENT_LIMIT
        // entries.
        drop_recent(next.recent, dest_text);
        next.recent.insert(next.recent.begin(), dest_text);
        if (next.recent.size() > RECENT_LIMIT) {
            next.recent.resize(RECENT_LIMIT);
        }
        change_settings(core, std::move(next));
        store_settings(core);
    }
    if (adopted) {
        settings_adopted(core);
    }
    core.jobs_dirty.store(true);
    core.engine().start_job(job, core);
    return id;
}

bool Core::must_wait(const Job& job) {
    {
        std::lock_guard lock(settings_lock);
        if (!settings.queue_same_drive) {
            return false;
        }
    }
    std::lock_guard lock(jobs_lock);
    for (const JobPtr& other : jobs) {
        // Only older jobs (lower ids) without a final status hold this one back. For example, job
        // 5 waits for a running job 3 on the same volume, but never for job 7.
        if (other->id < job.id && !is_final(job_status(*other)) && shares_a_volume(*other, job)) {
            return true;
        }
    }
    return false;
}

void Core::mark_dirty() {
    jobs_dirty.exchange(true);
}

HistoryEntry history_entry(const JobSnapshot& s, std::uint64_t now) {
    HistoryEntry e;
    e.time = now;
    e.op = s.op == Op::move ? "move" : "copy";
    e.title = s.src_label;
    e.dest = s.dest;
    e.bytes = s.done_bytes;
    e.files = s.done_files + s.instant;
    // The job's own errors count as failures too: the file keeps its form, and the entry
    // never reads as clean.
    e.failed = failures(s);
    e.secs = s.elapsed;
    e.speed = s.avg;
    e.peak = s.peak;
    e.result = s.status;
    return e;
}

void Core::job_finished(const JobPtr& job) {
    jobs_dirty.store(true);
    const JobSnapshot snap = engine().snapshot(*job);

    // Jobs that moved and failed no file leave no history entry. This includes a job whose only
    // trouble was job errors, such as an unreadable source.
    if (snap.done_files != 0 || snap.instant != 0 || snap.failed != 0) {
        HistoryEntry entry = history_entry(snap, links_.unix_seconds ? links_.unix_seconds() : 0);
        std::lock_guard lock(history_lock);
        push_history(history, std::move(entry));
        store_history(*this);
    }

    Settings copy;
    {
        std::lock_guard lock(settings_lock);
        copy = settings;
    }
    // A cancelled job stays silent. Otherwise the error beep sounds on any failure or on a
    // "failed" status.
    if (copy.sound && snap.status != "cancelled") {
        const bool error = failures(snap) > 0 || snap.status == "failed";
        shell().message_beep(error ? BEEP_ERROR : BEEP_INFORMATION);
    }

    const std::vector<JobPtr> all = copy_jobs(*this);
    std::vector<JobStatus> statuses;
    statuses.reserve(all.size());
    for (const JobPtr& j : all) {
        statuses.push_back(job_status(*j));
    }
    // Nothing more happens until every job has a final status. The statuses are read once, so the
    // checks below agree with each other.
    if (std::any_of(statuses.begin(), statuses.end(), [](JobStatus s) { return !is_final(s); })) {
        return;
    }

    std::string armed;
    {
        std::lock_guard lock(after_lock);
        // The armed action is taken and reset to "none" in one step, so when two jobs finish at
        // once only one of them runs it.
        armed = std::exchange(after, "none");
    }
    if (armed != "none") {
        emit_intent(*this, "after", json::Value::string("none"));
        const bool any_cancelled = std::any_of(statuses.begin(), statuses.end(), [](JobStatus s) {
            return s == JobStatus::cancelled;
        });
        // The page is told the action is disarmed even when a cancelled job keeps it from running.
        if (!any_cancelled) {
            shell().run_after_action(armed);
        }
    }

    // The watcher starts only when every job ended cleanly, and it checks again after its delay.
    if (copy.auto_close && auto_hide.load() &&
        std::all_of(all.begin(), all.end(), [](const JobPtr& j) { return ended_cleanly(*j); })) {
        spawn_helper([this] { finish_watcher(*this); });
    }
}

void finish_watcher(Core& core) {
    std::this_thread::sleep_for(core.timing().finish_watcher_delay);
    std::lock_guard lock(core.jobs_lock);
    // This is rechecked under jobs_lock after the delay. If auto_hide was turned off, or a new or
    // unclean job appeared meanwhile, the list and the window are left alone.
    if (!core.auto_hide.load()) {
        return;
    }
    for (const JobPtr& job : core.jobs) {
        if (!is_final(job_status(*job)) || !ended_cleanly(*job)) {
            return;
        }
    }
    core.jobs.clear();
    core.jobs_dirty.store(true);
    core.auto_hide.store(false);
    if (AppHost* host = core.host(); host != nullptr && host->main_window_exists()) {
        host->hide_main_window(); // posted to the UI thread, never waited for
    }
}

} // namespace kestrin
