/*
 * Supplies recording fakes for the links the application Core is wired to: host window and events,
 * shell, job engine, settings and history stores, tray check item, command reply and a manual wait
 * clock. The fakes log what they are asked under their own mutex and give answers that a test sets
 * through public fields or setters. Several notify a condition variable, so a test can wait, with
 * a real-time bound, for events, an exit or a window operation coming from another thread.
 * CoreFixture builds a Core from these fakes through CoreLinks, fills the host and tray slots, and
 * dispatches JSON command calls with a RecordingReply collecting the answer. Its members are
 * declared before core, so core is destroyed before any of them.
 */
#pragma once
// Fakes of the application core's links: host, shell, engine and stores. Each records what it
// was asked, under its own lock, so tests can run them from several threads.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_host.hpp"
#include "app/app_stores.hpp"
#include "app/core.hpp"
#include "app/dispatch.hpp"
#include "app/job_engine.hpp"
#include "app/shell_api.hpp"
#include "app/wait_clock.hpp"
#include "engine/job.hpp"
#include "json/reader.hpp"

namespace kestrin::testing {

struct EmittedEvent {
    std::string name;
    std::string payload;
    // Compares name and payload text exactly, so a test can compare whole event lists.
    friend bool operator==(const EmittedEvent&, const EmittedEvent&) = default;
};

class FakeHost : public AppHost {
public:
    // Records what reaches the page; while no page listens the event goes nowhere.
    bool emit(std::string_view event, std::string payload_json) override {
        // With no page listening, emit records nothing and returns false. An event sent then never
        // shows in events() and wakes no waiter.
        if (!page_listening.load()) {
            return false;
        }
        {
            std::lock_guard lock(mu_);
            events_.push_back({std::string(event), std::move(payload_json)});
            // Notifying under the lock wakes wait_for_events on each new event.
            cv_.notify_all();
        }
        // after_emit runs after mu_ is released, so the hook can call events() or clear_events()
        // without deadlocking on mu_.
        if (after_emit) {
            after_emit();
        }
        return true;
    }
    bool main_window_exists() override { return window_exists; }
    void hide_main_window() override {
        std::lock_guard lock(mu_);
        ++hides_;
        cv_.notify_all();
    }
    void window_action(std::string_view action) override {
        std::lock_guard lock(mu_);
        window_actions_.emplace_back(action);
    }
    void set_tray_tooltip(std::string text) override {
        std::lock_guard lock(mu_);
        tooltips_.push_back(std::move(text));
    }
    void exit_app(int code) override {
        std::lock_guard lock(mu_);
        exit_codes_.push_back(code);
        cv_.notify_all();
    }
    json::Value update_status_snapshot() override {
        // Builds a fresh object on each call. Only status varies, taken from update_status, and
        // the other fields are fixed at null or zero.
        json::Value v = json::Value::object();
        v.add("status", json::Value::string(update_status));
        v.add("latest", json::Value::null());
        v.add("notes", json::Value::null());
        v.add("progress", json::Value::f64(0.0));
        v.add("error", json::Value::null());
        v.add("checked", json::Value::u64(0));
        return v;
    }
    void request_update_check(bool force) override {
        std::lock_guard lock(mu_);
        update_requests_.push_back(force);
    }
    // Runs the work at once on the caller's thread, so whatever it does has finished when
    // run_async returns.
    void run_async(std::function<void()> work) override { work(); }
    std::optional<std::string> pick_folder(const std::string& title) override {
        std::lock_guard lock(mu_);
        dialog_titles_.push_back(title);
        // Records the title and answers with folder_choice as the test left it.
        return folder_choice;
    }
    std::vector<std::string> pick_files(const std::string& title) override {
        std::lock_guard lock(mu_);
        dialog_titles_.push_back(title);
        return files_choice;
    }
    std::vector<std::string> clipboard_sources() override { return clipboard; }
    std::optional<bool> main_window_visible() override {
        // Without a window, the query answers nullopt whatever state was set. Otherwise it answers
        // visible_query, which set_window_state and bring_up_main_window change.
        if (!window_exists) {
            return std::nullopt;
        }
        std::lock_guard lock(mu_);
        return visible_query;
    }
    std::optional<bool> main_window_minimized() override {
        if (!window_exists) {
            return std::nullopt;
        }
        std::lock_guard lock(mu_);
        return minimized_query;
    }
    void bring_up_main_window() override {
        std::lock_guard lock(mu_);
        window_ops_.push_back("bring_up");
        // Besides being recorded, a bring-up makes later queries answer visible and not minimized.
        visible_query = true;
        minimized_query = false;
    }
    void set_main_window_topmost(bool on) override {
        std::lock_guard lock(mu_);
        window_ops_.push_back(on ? "topmost_on" : "topmost_off");
        cv_.notify_all();
    }
    // The window's state as the fake's queries answer it (none: the query fails).
    void set_window_state(std::optional<bool> visible, std::optional<bool> minimized) {
        std::lock_guard lock(mu_);
        visible_query = visible;
        minimized_query = minimized;
    }
    std::vector<std::string> window_ops() const {
        std::lock_guard lock(mu_);
        return window_ops_;
    }
    // Waits (bounded) until the window operations include `op`.
    bool wait_for_window_op(const std::string& op,
                            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mu_);
        // The predicate rescans every recorded operation on each wake, so an operation recorded
        // before the call satisfies it at once.
        return cv_.wait_for(lock, limit, [&] {
            for (const auto& o : window_ops_) {
                if (o == op) {
                    return true;
                }
            }
            return false;
        });
    }

    std::vector<EmittedEvent> events() const {
        std::lock_guard lock(mu_);
        return events_;
    }
    // Copies the matching events out under the lock, in the order they were emitted.
    std::vector<EmittedEvent> events_named(std::string_view name) const {
        std::lock_guard lock(mu_);
        std::vector<EmittedEvent> out;
        for (const auto& e : events_) {
            if (e.name == name) {
                out.push_back(e);
            }
        }
        return out;
    }
    // Waits (bounded) until at least `count` events with this name were emitted.
    bool wait_for_events(std::string_view name, std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mu_);
        // Counts every event of the name recorded so far, including those from before the call. A
        // count of 2 is met once the second such event exists. Events removed by clear_events no
        // longer count.
        return cv_.wait_for(lock, limit, [&] {
            std::size_t n = 0;
            for (const auto& e : events_) {
                n += e.name == name ? 1 : 0;
            }
            return n >= count;
        });
    }
    // Clears only the event list; the other records stay.
    void clear_events() {
        std::lock_guard lock(mu_);
        events_.clear();
    }
    std::vector<std::string> tooltips() const {
        std::lock_guard lock(mu_);
        return tooltips_;
    }
    std::vector<std::string> window_actions() const {
        std::lock_guard lock(mu_);
        return window_actions_;
    }
    std::vector<std::string> dialog_titles() const {
        std::lock_guard lock(mu_);
        return dialog_titles_;
    }
    std::vector<bool> update_requests() const {
        std::lock_guard lock(mu_);
        return update_requests_;
    }
    int hides() const {
        std::lock_guard lock(mu_);
        return hides_;
    }
    std::vector<int> exit_codes() const {
        std::lock_guard lock(mu_);
        return exit_codes_;
    }
    // Waits (bounded) until the program asked to exit.
    bool wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mu_);
        // True as soon as any exit code is recorded, even one recorded before the call.
        return cv_.wait_for(lock, limit, [&] { return !exit_codes_.empty(); });
    }

    // Atomic because main_window_exists and the window queries read it without mu_.
    std::atomic<bool> window_exists{true};
    // Whether a page listens to events (an open window page or event stream).
    std::atomic<bool> page_listening{true};
    // Runs after each event is recorded, on the emitting thread, with no lock of the fake held.
    // Set before any thread emits.
    std::function<void()> after_emit;
    // These answers are read without mu_, so a test sets them before the calls that read them.
    std::string update_status = "idle";
    std::optional<std::string> folder_choice;
    std::vector<std::string> files_choice;
    std::vector<std::string> clipboard;

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    // Both start as false, so an existing window reports hidden and not minimized until a test or
    // a bring-up changes them.
    std::optional<bool> visible_query = false;
    std::optional<bool> minimized_query = false;
    std::vector<std::string> window_ops_;
    std::vector<EmittedEvent> events_;
    std::vector<std::string> tooltips_;
    std::vector<std::string> window_actions_;
    std::vector<std::string> dialog_titles_;
    std::vector<bool> update_requests_;
    std::vector<int> exit_codes_;
    int hides_ = 0;
};

class FakeShell : public ShellApi {
public:
    struct Reveal {
        std::string path;
        bool select = false;
        friend bool operator==(const Reveal&, const Reveal&) = default;
    };
    struct Integration {
        bool context_menu = false;
        bool autostart = false;
        friend bool operator==(const Integration&, const Integration&) = default;
    };

    void reveal_in_explorer(const std::string& path, bool select) override {
        std::lock_guard lock(mu_);
        reveals_.push_back({path, select});
    }
    void run_after_action(const std::string& action) override {
        std::lock_guard lock(mu_);
        actions_.push_back(action);
    }
    void apply_shell_integration(bool context_menu, bool autostart) override {
        std::lock_guard lock(mu_);
        integrations_.push_back({context_menu, autostart});
    }
    void message_beep(std::uint32_t type) override {
        std::lock_guard lock(mu_);
        beeps_.push_back(type);
    }
    // Records each folder probed and gives the same writable answer for every folder.
    bool can_write_folder(const std::string& folder) override {
        std::lock_guard lock(mu_);
        probed_.push_back(folder);
        return writable;
    }
    std::optional<ClipboardList> clipboard_files() override {
        std::lock_guard lock(mu_);
        return clipboard;
    }
    void empty_clipboard() override {
        std::lock_guard lock(mu_);
        // Counts the call and drops the stored list, so clipboard_files answers nullopt until
        // set_clipboard is called again.
        ++clipboard_empties_;
        clipboard.reset();
    }
    std::vector<std::string> probed() const {
        std::lock_guard lock(mu_);
        return probed_;
    }
    int clipboard_empties() const {
        std::lock_guard lock(mu_);
        return clipboard_empties_;
    }
    void set_clipboard(std::optional<ClipboardList> list) {
        std::lock_guard lock(mu_);
        clipboard = std::move(list);
    }

    std::atomic<bool> writable{true};

    std::vector<Reveal> reveals() const {
        std::lock_guard lock(mu_);
        return reveals_;
    }
    std::vector<std::string> actions() const {
        std::lock_guard lock(mu_);
        return actions_;
    }
    std::vector<Integration> integrations() const {
        std::lock_guard lock(mu_);
        return integrations_;
    }
    std::vector<std::uint32_t> beeps() const {
        std::lock_guard lock(mu_);
        return beeps_;
    }

private:
    mutable std::mutex mu_;
    std::optional<ClipboardList> clipboard;
    std::vector<std::string> probed_;
    int clipboard_empties_ = 0;
    std::vector<Reveal> reveals_;
    std::vector<std::string> actions_;
    std::vector<Integration> integrations_;
    std::vector<std::uint32_t> beeps_;
};

// Builds jobs without touching any file system: the volume root of a path is its first three
// bytes upper-cased ("d:\x" -> "D:\"). Snapshots are built from the job's fields unless the
// test scripts one for the job's id.
class FakeEngine : public JobEngine {
public:
    JobPtr new_job(std::uint64_t id, Op op, std::vector<std::string> sources, std::string dest,
                   std::string origin, Conflict conflict, bool verify,
                   std::uint64_t threads) override {
        auto job = std::make_shared<Job>();
        job->id = id;
        job->op = op;
        job->origin = std::move(origin);
        job->conflict = conflict;
        job->verify = verify;
        job->threads = threads;
        job->volume_roots.push_back(root_of(dest));
        for (const std::string& s : sources) {
            const std::string r = root_of(s);
            bool seen = false;
            for (const std::string& have : job->volume_roots) {
                seen = seen || have == r;
            }
            if (!seen) {
                job->volume_roots.push_back(r);
            }
        }
        job->sources = std::move(sources);
        job->dest = std::move(dest);
        return job;
    }
    void start_job(const JobPtr& job, JobHost& host) override {
        {
            std::lock_guard lock(mu_);
            // The id is recorded under mu_ and on_start is called after the lock is released, so
            // the hook can call back into the fake. Without a hook the job is left as it was.
            started_.push_back(job->id);
        }
        if (on_start) {
            on_start(job, host);
        }
    }
    // Refuses as the engine does (a job that has not ended, or whose last run is still
    // finishing); a rerun it accepts clears the job's cancel and pause, as the engine's reset
    // does, and leaves the job queued.
    bool retry_failed(const JobPtr& job, JobHost&) override {
        {
            std::lock_guard lock(mu_);
            // Every attempt lands in retried_, accepted or refused; reruns_ gets only the accepted
            // ones.
            retried_.push_back(job->id);
        }
        if (job->run_active.load() || !is_final(job_status(*job))) {
            return false;
        }
        // before_rerun runs after the checks pass but before cancel, pause and status are reset,
        // so whatever it changes in that gap is seen by those resets.
        if (before_rerun) {
            before_rerun(); // what another thread does just as the rerun starts
        }
        job->cancel.store(false);
        job->paused.store(false);
        // The job is only marked queued. No run is started and started() does not change.
        set_status(*job, JobStatus::queued);
        std::lock_guard lock(mu_);
        reruns_.push_back(job->id);
        return true;
    }
    void skip_current(Job& job) override {
        std::lock_guard lock(mu_);
        skipped_.push_back(job.id);
    }
    JobSnapshot snapshot(const Job& job) override {
        {
            std::lock_guard lock(mu_);
            // A scripted snapshot for the id is returned as set, whatever the job's state.
            // Otherwise the snapshot is built from the job, with the status name taken from
            // job_status and the remaining snapshot fields left at their defaults.
            auto it = scripted_.find(job.id);
            if (it != scripted_.end()) {
                return it->second;
            }
        }
        JobSnapshot s;
        s.id = job.id;
        s.op = job.op;
        s.status = std::string(job_status_name(job_status(job)));
        s.origin = job.origin;
        s.dest = job.dest;
        s.threads = job.threads;
        s.verify = job.verify;
        return s;
    }
    bool sample_speed(Job& job, double dt) override {
        std::lock_guard lock(mu_);
        // Records the id and dt. The answer is true while the job's status is not final, and false
        // once it is.
        samples_.push_back({job.id, dt});
        return !is_final(job_status(job));
    }
    std::vector<FileEntry> list_files(const Job& job, std::size_t limit) override {
        std::lock_guard lock(mu_);
        // Records each limit asked for. The entries set for the id come back whole, or an empty
        // list if none were set.
        file_limits_.push_back(limit);
        auto it = files_.find(job.id);
        return it == files_.end() ? std::vector<FileEntry>{} : it->second;
    }
    std::vector<DriveInfo> enumerate_drives() override {
        // With fail_queries set, both survey calls throw runtime_error instead of answering.
        if (fail_queries) {
            throw std::runtime_error("survey crashed");
        }
        return drives;
    }
    std::vector<SourceInfo> inspect_paths(const std::vector<std::string>& paths) override {
        if (fail_queries) {
            throw std::runtime_error("walk crashed");
        }
        std::lock_guard lock(mu_);
        inspected_.push_back(paths);
        std::vector<SourceInfo> out;
        for (const std::string& p : paths) {
            // Each path comes back as a SourceInfo whose path and name are both the full path
            // given, with other fields at their defaults.
            SourceInfo info;
            info.path = p;
            info.name = p;
            out.push_back(info);
        }
        return out;
    }

    void script(const JobSnapshot& s) {
        std::lock_guard lock(mu_);
        // Replaces any earlier script for the same id.
        scripted_[s.id] = s;
    }
    void set_files(std::uint64_t id, std::vector<FileEntry> entries) {
        std::lock_guard lock(mu_);
        files_[id] = std::move(entries);
    }
    std::vector<std::uint64_t> started() const {
        std::lock_guard lock(mu_);
        return started_;
    }
    std::vector<std::uint64_t> retried() const {
        std::lock_guard lock(mu_);
        return retried_;
    }
    // The retries accepted, each of which started a rerun.
    std::vector<std::uint64_t> reruns() const {
        std::lock_guard lock(mu_);
        return reruns_;
    }
    std::vector<std::uint64_t> skipped() const {
        std::lock_guard lock(mu_);
        return skipped_;
    }
    std::vector<std::pair<std::uint64_t, double>> samples() const {
        std::lock_guard lock(mu_);
        return samples_;
    }
    std::vector<std::vector<std::string>> inspected() const {
        std::lock_guard lock(mu_);
        return inspected_;
    }

    static std::string root_of(const std::string& path) {
        // Takes the first three bytes, or fewer for a shorter path, and upper-cases ASCII letters.
        // "d:\x" gives "D:\", and "\\srv\s" gives "\\S".
        std::string r = path.substr(0, 3);
        for (char& c : r) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return r;
    }

    std::function<void(const JobPtr&, JobHost&)> on_start;
    std::function<void()> before_rerun;
    std::vector<DriveInfo> drives;
    // Atomic because the survey calls read it without mu_.
    std::atomic<bool> fail_queries{false};

private:
    mutable std::mutex mu_;
    std::map<std::uint64_t, JobSnapshot> scripted_;
    std::map<std::uint64_t, std::vector<FileEntry>> files_;
    std::vector<std::uint64_t> started_;
    std::vector<std::uint64_t> retried_;
    std::vector<std::uint64_t> reruns_;
    std::vector<std::uint64_t> skipped_;
    std::vector<std::pair<std::uint64_t, double>> samples_;
    std::vector<std::vector<std::string>> inspected_;
    std::vector<std::size_t> file_limits_;
};

// Keeps what was written; notices two writes of the same file that overlap in time.
class FakeStores : public AppStores {
public:
    void write_settings(const Settings& s) override {
        // fetch_add returns the count from before this write, so a nonzero value means another
        // settings write is still inside. The flag then stays set.
        if (settings_in_flight_.fetch_add(1) != 0) {
            overlapped_ = true;
        }
        {
            std::lock_guard lock(mu_);
            settings_writes_.push_back(s);
        }
        // The hook runs while this write counts as in flight, so a second write entering from
        // another thread during the hook is flagged as an overlap.
        if (during_settings_write) {
            during_settings_write();
        }
        // Decremented last, after the hook, so the in-flight window covers the whole call.
        settings_in_flight_.fetch_sub(1);
    }
    // Answers `reread` (the file read well and held the defaults, unless a test sets it).
    SettingsLoad reread_settings() override {
        std::lock_guard lock(mu_);
        // Each call increments the count that rereads() reports.
        ++rereads_;
        return reread;
    }
    void write_history(const History& h) override {
        // History writes are counted apart from settings writes, so a settings write and a history
        // write at the same time are not an overlap.
        if (history_in_flight_.fetch_add(1) != 0) {
            overlapped_ = true;
        }
        {
            std::lock_guard lock(mu_);
            history_writes_.push_back(h);
        }
        if (during_history_write) {
            during_history_write();
        }
        history_in_flight_.fetch_sub(1);
    }
    // Answers `history_reread` (the file read well and held no entries, unless a test sets it).
    HistoryLoad reread_history() override {
        std::lock_guard lock(mu_);
        return history_reread;
    }

    std::vector<Settings> settings_writes() const {
        std::lock_guard lock(mu_);
        return settings_writes_;
    }
    std::vector<History> history_writes() const {
        std::lock_guard lock(mu_);
        return history_writes_;
    }
    // Once any overlap has been seen this stays true.
    bool overlapped() const { return overlapped_.load(); }
    int rereads() const {
        std::lock_guard lock(mu_);
        return rereads_;
    }

    // Run inside every settings or history write (tests use them to widen the window of a
    // write, or to look at what the writer holds).
    std::function<void()> during_settings_write;
    std::function<void()> during_history_write;
    SettingsLoad reread;
    HistoryLoad history_reread;

private:
    mutable std::mutex mu_;
    int rereads_ = 0;
    std::vector<Settings> settings_writes_;
    std::vector<History> history_writes_;
    std::atomic<int> settings_in_flight_{0};
    std::atomic<int> history_in_flight_{0};
    std::atomic<bool> overlapped_{false};
};

class FakeCheckItem : public TrayCheckItem {
public:
    void set_checked(bool checked) override {
        std::lock_guard lock(mu_);
        // Every set is recorded in order, repeats included, and becomes the state that is_checked
        // reports.
        states_.push_back(checked);
        checked_ = checked;
    }
    std::optional<bool> is_checked() override {
        std::lock_guard lock(mu_);
        // Answers nullopt while readable is false, and the last state set otherwise, which is
        // false before any set.
        return readable ? std::optional<bool>(checked_) : std::nullopt;
    }
    bool readable = true;
    std::vector<bool> states() const {
        std::lock_guard lock(mu_);
        return states_;
    }

private:
    mutable std::mutex mu_;
    std::vector<bool> states_;
    bool checked_ = false;
};

// Collects the one answer of a command call.
class RecordingReply : public CommandReply {
public:
    void resolve(std::string json) override {
        std::lock_guard lock(mu_);
        // Both resolve and reject increment answers_, so a test can check there was exactly one
        // answer. A second resolve overwrites the earlier value, and a second reject overwrites
        // the earlier error.
        ++answers_;
        value_ = std::move(json);
    }
    void reject(std::string error) override {
        std::lock_guard lock(mu_);
        ++answers_;
        error_ = std::move(error);
    }
    std::optional<std::string> value() const {
        std::lock_guard lock(mu_);
        return value_;
    }
    std::optional<std::string> error() const {
        std::lock_guard lock(mu_);
        return error_;
    }
    int answers() const {
        std::lock_guard lock(mu_);
        return answers_;
    }

private:
    mutable std::mutex mu_;
    std::optional<std::string> value_;
    std::optional<std::string> error_;
    int answers_ = 0;
};

// A monotonic clock that moves only when the test moves it. A thread that sleeps on it wakes
// once the test has moved the time to its deadline.
class ManualClock final : public WaitClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    // Time is a raw nanosecond count since steady_clock's epoch, starting at 10^12. It moves only
    // through advance().
    time_point now() override { return time_point(std::chrono::nanoseconds(now_ns_.load())); }
    void sleep_for(std::chrono::milliseconds duration) override {
        std::unique_lock lock(mu_);
        // The deadline comes from the fake time. A 50 ms sleep begun at t returns only after
        // advance has carried now() to t + 50 ms, or at the real-time bound.
        const time_point deadline = now() + duration;
        // The deadline is registered and announced before waiting, so wait_until_asleep_or can see
        // this sleeper.
        deadlines_.insert(deadline);
        cv_.notify_all();
        // The wait is bounded by kRealBound in real time. On timeout the thread still returns and
        // the test is marked as failed.
        const bool woke = cv_.wait_for(lock, kRealBound, [&] { return now() >= deadline; });
        // Erases one entry through its iterator, because the multiset may hold the same deadline
        // for two sleepers.
        deadlines_.erase(deadlines_.find(deadline));
        // Notifies again so that wait_until_asleep_or rechecks its condition once a sleeper has
        // left.
        cv_.notify_all();
        if (!woke) {
            ADD_FAILURE() << "a thread slept on the test's clock, and the test never moved it";
        }
    }

    // Moves the time on, waking every sleeper whose deadline it reaches.
    void advance(std::chrono::milliseconds by) {
        std::lock_guard lock(mu_);
        // Adds under mu_ and notifies, so each sleeper rechecks its own deadline. Those whose
        // deadline is still ahead keep waiting.
        now_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(by).count();
        cv_.notify_all();
    }
    // Waits until some thread sleeps with its deadline still ahead, or until `done` holds
    // (checked again on every poke()); false when neither happened within the bound.
    [[nodiscard]] bool wait_until_asleep_or(const std::function<bool()>& done) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, kRealBound, [&] {
            // Looks only at the latest deadline: true when some sleeper still waits for a time
            // after now. A sleeper whose deadline has already been reached, but which has not yet
            // woken, does not count. done() is evaluated with mu_ held.
            return (!deadlines_.empty() && *deadlines_.rbegin() > now()) || done();
        });
    }
    // Has wait_until_asleep_or look at its condition again.
    void poke() {
        std::lock_guard lock(mu_);
        cv_.notify_all();
    }

private:
    // Measured in real time, not fake time: the longest a sleeper or a waiter blocks before giving
    // up.
    static constexpr std::chrono::seconds kRealBound{30};
    // Read without the lock (the flusher reads the time under a lock of the core's).
    std::atomic<std::int64_t> now_ns_{std::int64_t{1000} * 1000 * 1000 * 1000};
    std::mutex mu_;
    std::condition_variable cv_;
    std::multiset<time_point> deadlines_;
};

// A Core wired to fresh fakes, with the host already stored unless told otherwise.
struct CoreFixture {
    explicit CoreFixture(Settings settings = {}, History loaded = {}, bool with_host = true,
                         Timing timing = fast_timing())
        : core(make_links(timing), std::move(settings), std::move(loaded)) {
        // Only the host slot depends on with_host; the tray item slot is always filled. make_links
        // takes the addresses of members declared before core, which are therefore already
        // constructed when core is built.
        if (with_host) {
            app_handle.set(&host);
        }
        takeover_menu_item.set(&check_item);
    }

    static Timing fast_timing() {
        // The finish-watcher and quit delays are zero, so those steps run without waiting. Every
        // other timing keeps the default of Timing.
        Timing t;
        t.finish_watcher_delay = std::chrono::milliseconds(0);
        t.quit_delay = std::chrono::milliseconds(0);
        return t;
    }

    CoreLinks make_links(const Timing& timing) {
        CoreLinks l;
        l.app_handle = &app_handle;
        l.takeover_enabled = &takeover_enabled;
        l.takeover_menu_item = &takeover_menu_item;
        l.shell = &shell;
        l.engine = &engine;
        l.stores = &stores;
        l.timing = timing;
        l.clock = &clock;
        // Reads the fixture's now on every call, so storing into now changes the Unix time the
        // core sees.
        l.unix_seconds = [this] { return now.load(); };
        l.version = "1.1.1";
        return l;
    }

    // A job in the list with this status, made as create_job would but without starting it.
    JobPtr add_job(JobStatus status, std::string dest = "D:\\out",
                   std::vector<std::string> sources = {"C:\\in"}) {
        // Takes the id from the core's own counter, so jobs the core creates afterwards do not
        // reuse it.
        const std::uint64_t id = core.next_job_id.fetch_add(1);
        JobPtr job = engine.new_job(id, Op::copy, std::move(sources), std::move(dest), "app",
                                    Conflict::ask, false, 0);
        // Sets the status directly and appends under jobs_lock. start_job is never called, so
        // started() stays unchanged.
        set_status(*job, status);
        std::lock_guard lock(core.jobs_lock);
        core.jobs.push_back(job);
        return job;
    }

    std::vector<std::uint64_t> listed_ids() {
        std::lock_guard lock(core.jobs_lock);
        std::vector<std::uint64_t> ids;
        // Ids come in the order of the core's job list.
        for (const JobPtr& j : core.jobs) {
            ids.push_back(j->id);
        }
        return ids;
    }

    // Dispatches one call whose arguments are the JSON text given.
    std::shared_ptr<RecordingReply> call(const std::string& name, const std::string& args_json,
                                         bool* recognised = nullptr) {
        auto reply = std::make_shared<RecordingReply>();
        std::optional<json::Value> args = json::parse(args_json);
        // Test arguments that are not JSON throw invalid_argument instead of being dispatched.
        if (!args) {
            throw std::invalid_argument("test arguments are not JSON: " + args_json);
        }
        // ok tells whether dispatch_command recognised the name. The reply is shared with the
        // call, so its answer can be read from the returned pointer after dispatch returns.
        const bool ok = dispatch_command(core, CommandCall{name, std::move(*args), reply});
        if (recognised != nullptr) {
            *recognised = ok;
        }
        return reply;
    }

    FakeHost host;
    FakeShell shell;
    FakeEngine engine;
    FakeStores stores;
    FakeCheckItem check_item;
    HostSlot app_handle;
    std::atomic<bool> takeover_enabled{true};
    TrayItemSlot takeover_menu_item;
    // The starting Unix seconds, read by the core through the unix_seconds link.
    std::atomic<std::uint64_t> now{1700000000};
    ManualClock clock; // the launch flusher's time
    Core core;         // last: destroyed first, after its helper threads end
};

} // namespace kestrin::testing
