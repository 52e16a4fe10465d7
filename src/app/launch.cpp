#include "app/launch.hpp"

#include <chrono>
#include <span>
#include <utility>

#include "app/events.hpp"
#include "app/jobs.hpp"
#include "app/window_control.hpp"

namespace kestrin {

namespace {

// Explorer hands a drive root quoted as "D:\" and the backslash escapes the closing quote, so
// the argument arrives as `D:"`: the quotes are dropped and a bare drive gets its backslash.
std::string paste_folder(std::string arg) {
    while (!arg.empty() && arg.back() == '"') {
        arg.pop_back();
    }
    if (arg.size() == 2 && arg[1] == ':') {
        arg += '\\';
    }
    return arg;
}

void paste_verb(Core& core, const std::vector<std::string>& args) {
    if (args.size() < 3) {
        return;
    }
    std::string folder = paste_folder(args[2]);
    if (folder.empty()) {
        return; // `--paste ""` names no folder: as without one, nothing happens
    }
    if (!core.shell().can_write_folder(folder)) {
        show_main_window(core, VIEW_TRANSFERS, false);
        emit_intent(core, "toast", json::Value::string(std::string(NO_WRITE_PERMISSION_TOAST)));
        return;
    }
    if (paste_into(core, std::move(folder), std::string(ORIGIN_MENU))) {
        return;
    }
    show_main_window(core, VIEW_TRANSFERS, false);
    emit_intent(core, "toast", json::Value::string(std::string(EMPTY_CLIPBOARD_TOAST)));
}

// One path of a "Copy to…" or "Move to…" launch joins the gathering; the lock is taken once
// per path and never held while the window or the page is called.
void add_pending_source(Core& core, const std::string& path, bool is_move) {
    std::lock_guard lock(core.pending_sources_lock);
    PendingSources& pending = core.pending_sources;
    if (pending.is_move != is_move) {
        pending.files.clear(); // the newer operation wins; the other one's paths are dropped
    }
    pending.is_move = is_move;
    bool known = false;
    for (const std::string& f : pending.files) {
        known = known || f == path; // byte for byte: letter case counts
    }
    if (!known) {
        pending.files.push_back(path);
    }
    pending.last_added = core.clock().now();
    if (!pending.flusher_running) {
        pending.flusher_running = core.spawn_helper([&core] { pending_sources_flusher(core); });
    }
}

void gather_verb(Core& core, std::span<const std::string> paths, bool is_move) {
    for (const std::string& path : paths) {
        add_pending_source(core, path, is_move);
    }
}

json::Value pick_payload(std::vector<std::string> files, bool is_move) {
    json::Value list = json::Value::array();
    for (std::string& f : files) {
        list.push_back(json::Value::string(std::move(f)));
    }
    json::Value payload = json::Value::object();
    payload.add("files", std::move(list));
    payload.add("op", json::Value::string(is_move ? "move" : "copy"));
    return payload;
}

} // namespace

void handle_launch_args(Core& core, const std::vector<std::string>& args, bool first) {
    if (args.size() < 2) {
        show_main_window(core, std::nullopt, false);
        return;
    }
    const std::string& verb = args[1];
    if (verb == "--paste") {
        paste_verb(core, args);
    } else if (verb == "--copyto" || verb == "--moveto") {
        gather_verb(core, std::span<const std::string>(args).subspan(2), verb == "--moveto");
    } else if (verb == "--tray") {
        if (!first) {
            show_main_window(core, std::nullopt, false);
        }
    } else {
        show_main_window(core, std::nullopt, false);
    }
}

void on_second_instance(Core& core, std::vector<std::string> args, std::string cwd) {
    (void)cwd;
    handle_launch_args(core, args, false);
}

void LaunchGate::hand_over(Core& core, std::vector<std::string> args, std::string cwd) {
    if (!open_) {
        held_.push_back(Held{std::move(args), std::move(cwd)});
        return;
    }
    on_second_instance(core, std::move(args), std::move(cwd));
}

void LaunchGate::open(Core& core, const std::vector<std::string>& own_args) {
    if (open_) {
        return;
    }
    handle_launch_args(core, own_args, true);
    while (!held_.empty()) {
        Held next = std::move(held_.front());
        held_.pop_front();
        on_second_instance(core, std::move(next.args), std::move(next.cwd));
    }
    open_ = true;
}

bool paste_into(Core& core, std::string folder, std::string origin) {
    std::optional<ClipboardList> clipboard = core.shell().clipboard_files();
    if (!clipboard || clipboard->paths.empty()) {
        return false;
    }
    const Op op = clipboard->is_move ? Op::move : Op::copy;
    (void)create_job(core, std::move(clipboard->paths), std::move(folder), op, std::move(origin),
                     CONFLICT_NOT_GIVEN, VERIFY_NOT_GIVEN);
    if (op == Op::move) {
        // Only once the job holds the paths: a cut must not lose the files' only reference.
        core.shell().empty_clipboard();
    }
    show_main_window(core, VIEW_TRANSFERS, true);
    return true;
}

bool paste_from_explorer(Core& core, std::string folder) {
    return paste_into(core, std::move(folder), std::string(ORIGIN_PASTE));
}

void pending_sources_flusher(Core& core) {
    std::vector<std::string> files;
    bool is_move = false;
    for (;;) {
        core.clock().sleep_for(core.timing().pending_flush_poll);
        std::lock_guard lock(core.pending_sources_lock);
        PendingSources& pending = core.pending_sources;
        const auto now = core.clock().now();
        const auto quiet = now > pending.last_added ? now - pending.last_added
                                                    : std::chrono::steady_clock::duration::zero();
        if (quiet < core.timing().pending_flush_quiet) {
            continue;
        }
        pending.flusher_running = false;
        files = std::exchange(pending.files, {});
        is_move = pending.is_move;
        break;
    }
    show_main_window(core, VIEW_NEW, false);
    emit_intent(core, "pick", pick_payload(std::move(files), is_move));
}

} // namespace kestrin
