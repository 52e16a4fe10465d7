/*
 * Turns one page command into a call on the core and one answer on its reply channel.
 * dispatch_command first tries the sixteen commands answered in the call, then the four answered
 * later by a task, and turns a thrown std::exception into a rejection. Arguments are read through
 * Args, which stops recording at the first error. So each command reads all its keys, checks
 * failed() once, and only then dereferences the results. Answers are compact JSON text; errors use
 * the three text builders defined first.
 */
#include "app/dispatch.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "app/commands.hpp"
#include "app/events.hpp"
#include "app/held_settings.hpp"
#include "app/jobs.hpp"
#include "app/settings_commands.hpp"
#include "engine/snapshot.hpp"
#include "records/enum_json.hpp"
#include "records/history_json.hpp"
#include "records/job_forms.hpp"
#include "records/read_result.hpp"
#include "records/settings_json.hpp"
#include "json/writer.hpp"

namespace kestrin {

// Example: not_found_error("foo") gives "command foo not found".
std::string not_found_error(std::string_view command) {
    return "command " + std::string(command) + " not found";
}

// Example: a call to "inspect" without "paths" gives "command inspect missing required key paths".
std::string missing_key_error(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

// Example: key "id", command "job_action" and message m give "invalid args `id` for command
// `job_action`: m".
std::string invalid_args_error(std::string_view command, std::string_view key,
                               std::string_view message) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(message);
}

namespace {

// The JSON literal answered by commands with no result, and by a folder pick that chose nothing.
constexpr std::string_view NULL_JSON = "null";
constexpr std::string_view DEFAULT_FOLDER_TITLE = "Choose a folder";
constexpr std::string_view FILES_TITLE = "Choose files";

// Reads the named arguments of one call in order and stops at the first failure, whose error
// text it keeps.
class Args {
public:
    // Both members refer to the caller's data, so the command name and the argument value must
    // outlive this reader.
    Args(std::string_view command, const json::Value& args) : command_(command), args_(args) {}

    [[nodiscard]] bool failed() const noexcept { return failed_; }
    [[nodiscard]] std::string take_error() { return std::move(error_); }

    // The value of a required key, or nullptr after recording the missing-key error.
    const json::Value* required(std::string_view key) {
        // After a failure every later read is a no-op, so the first error text is the one kept.
        if (failed_) {
            return nullptr;
        }
        // Arguments that are not an object count as missing every required key.
        const json::Value* v = args_.is_object() ? args_.find_last(key) : nullptr;
        if (v == nullptr) {
            fail(missing_key_error(command_, key));
        }
        return v;
    }

    // The value of an optional key; nullptr when missing or null.
    const json::Value* optional(std::string_view key) {
        // Unlike required(), a non-object argument or a JSON null just means absent here and
        // records no error.
        if (failed_ || !args_.is_object()) {
            return nullptr;
        }
        const json::Value* v = args_.find_last(key);
        return (v == nullptr || v->is_null()) ? nullptr : v;
    }

    // A present value that is not a string records an invalid-args error through as_text.
    std::optional<std::string> text(std::string_view key) {
        const json::Value* v = required(key);
        return v == nullptr ? std::nullopt : as_text(key, *v);
    }

    std::optional<std::string> optional_text(std::string_view key) {
        const json::Value* v = optional(key);
        return v == nullptr ? std::nullopt : as_text(key, *v);
    }

    // An empty array gives an empty list, not a failure. In ["a", 1] the second item fails with a
    // "a string" type error, and the partial list is dropped.
    std::optional<std::vector<std::string>> text_list(std::string_view key) {
        const json::Value* v = required(key);
        if (v == nullptr) {
            return std::nullopt;
        }
        const json::Array* items = v->as_array();
        if (items == nullptr) {
            return invalid(key, read_error::invalid_type(*v, "a sequence")), std::nullopt;
        }
        std::vector<std::string> out;
        out.reserve(items->size());
        for (const json::Value& item : *items) {
            const std::string* s = item.as_string();
            if (s == nullptr) {
                return invalid(key, read_error::invalid_type(item, "a string")), std::nullopt;
            }
            out.push_back(*s);
        }
        return out;
    }

    // A JSON number written as an integer (no fraction, no exponent) from 0 to 2^64-1.
    std::optional<std::uint64_t> id(std::string_view key) {
        const json::Value* v = required(key);
        if (v == nullptr) {
            return std::nullopt;
        }
        // A number with a fraction or an exponent, such as 1.5 or 1e3, is refused as the wrong
        // type before its range is checked.
        if (!v->is_number() || !v->number_is_integer()) {
            return invalid(key, read_error::invalid_type(*v, "u64")), std::nullopt;
        }
        // An integer outside 0..2^64-1, such as -1, fails here as an invalid value rather than an
        // invalid type.
        const std::optional<std::uint64_t> n = v->as_u64();
        if (!n) {
            return invalid(key, read_error::invalid_value(*v, "u64")), std::nullopt;
        }
        return n;
    }

    std::optional<bool> flag(std::string_view key) {
        const json::Value* v = required(key);
        return v == nullptr ? std::nullopt : as_flag(key, *v);
    }

    // There are three outcomes: the outer empty means failure, an inner empty means missing or
    // null, and otherwise the inner value is the boolean.
    std::optional<std::optional<bool>> optional_flag(std::string_view key) {
        const json::Value* v = optional(key);
        // optional() returns nullptr both after a failure and for an absent key, so failed_ tells
        // the two apart.
        if (failed_) {
            return std::nullopt;
        }
        if (v == nullptr) {
            return std::optional<bool>();
        }
        std::optional<bool> b = as_flag(key, *v);
        return b ? std::optional<std::optional<bool>>(b) : std::nullopt;
    }

    std::optional<Op> op(std::string_view key) {
        const json::Value* v = required(key);
        if (v == nullptr) {
            return std::nullopt;
        }
        return take(key, read_op(*v));
    }

    // Unlike the other optional reads, the raw lookup, which may be nullptr or a JSON null, goes
    // straight to read_optional_conflict, and that function decides what absence means.
    std::optional<std::optional<Conflict>> optional_conflict(std::string_view key) {
        if (failed_) {
            return std::nullopt;
        }
        // Arguments that are not an object read as an absent key here.
        const json::Value* v = args_.is_object() ? args_.find_last(key) : nullptr;
        return take(key, read_optional_conflict(v));
    }

    // read_settings_arg does the validation; its error text becomes the message of an invalid-args
    // error for this key.
    std::optional<Settings> settings(std::string_view key) {
        const json::Value* v = required(key);
        if (v == nullptr) {
            return std::nullopt;
        }
        return take(key, read_settings_arg(*v));
    }

private:
    // Reached only while failed_ is still false, because every caller has passed a failed_ check
    // first, so no earlier error is overwritten.
    void fail(std::string error) {
        failed_ = true;
        error_ = std::move(error);
    }
    void invalid(std::string_view key, const std::string& message) {
        fail(invalid_args_error(command_, key, message));
    }

    std::optional<std::string> as_text(std::string_view key, const json::Value& v) {
        const std::string* s = v.as_string();
        if (s == nullptr) {
            return invalid(key, read_error::invalid_type(v, "a string")), std::nullopt;
        }
        return *s;
    }

    std::optional<bool> as_flag(std::string_view key, const json::Value& v) {
        const std::optional<bool> b = v.as_bool();
        if (!b) {
            return invalid(key, read_error::invalid_type(v, "a boolean")), std::nullopt;
        }
        return b;
    }

    // Turns a reader's result into an optional, recording r.error as the invalid-args message for
    // the key.
    template <class T> std::optional<T> take(std::string_view key, ReadResult<T> r) {
        if (!r) {
            invalid(key, r.error);
            return std::nullopt;
        }
        return std::move(r.value);
    }

    std::string_view command_;
    const json::Value& args_;
    bool failed_ = false;
    std::string error_;
};

// Returns s as a quoted JSON string literal, using the writer's quoting.
std::string json_string(std::string_view s) {
    std::string out;
    json::append_quoted(out, s);
    return out;
}

// Gives a compact JSON array of strings; an empty list gives an empty array.
std::string json_string_list(const std::vector<std::string>& list) {
    json::Writer w(json::Style::Compact);
    w.begin_array();
    for (const std::string& s : list) {
        w.string(s);
    }
    w.end_array();
    return w.take();
}

// Runs the work on the host's pool, or here when there is no host yet.
void run_async(Core& core, std::function<void()> work) {
    // With no host the work runs on the calling thread, so the reply is answered before dispatch
    // returns.
    if (AppHost* host = core.host()) {
        host->run_async(std::move(work));
    } else {
        work();
    }
}

// The four commands that answer later. Each task reads its own arguments; a task that does not
// finish normally answers its empty result.
bool dispatch_async(Core& core, CommandCall& call) {
    const std::string& name = call.name;
    if (name == "list_drives") {
        // Only the shared reply is captured, which keeps the channel alive after the call is gone.
        // core is captured by reference and must outlive the task. Any exception becomes an empty
        // list, not an error.
        run_async(core, [&core, reply = call.reply] {
            std::vector<DriveInfo> drives;
            try {
                drives = core.engine().enumerate_drives();
            } catch (...) {
                drives.clear();
            }
            reply->resolve(to_json_list(drives));
        });
        return true;
    }
    if (name == "inspect") {
        // The whole call is moved in so its arguments are read inside the task. A bad argument is
        // therefore rejected later, from the task.
        run_async(core, [&core, call = std::move(call)] {
            Args args(call.name, call.args);
            std::optional<std::vector<std::string>> paths = args.text_list("paths");
            if (!paths) {
                call.reply->reject(args.take_error());
                return;
            }
            std::vector<SourceInfo> infos;
            try {
                infos = core.engine().inspect_paths(*paths);
            } catch (...) {
                infos.clear();
            }
            call.reply->resolve(to_json_list(infos));
        });
        return true;
    }
    if (name == "pick_folder") {
        run_async(core, [&core, call = std::move(call)] {
            Args args(call.name, call.args);
            std::optional<std::string> title = args.optional_text("title");
            if (args.failed()) {
                call.reply->reject(args.take_error());
                return;
            }
            std::optional<std::string> chosen;
            try {
                if (AppHost* host = core.host()) {
                    // With no host, chosen stays empty and the answer is null. A missing or null
                    // "title" falls back to the default title.
                    chosen = host->pick_folder(title ? *title : std::string(DEFAULT_FOLDER_TITLE));
                }
            } catch (...) {
                chosen.reset();
            }
            // A chosen folder is answered as a JSON string; no choice or a thrown pick is answered
            // as null.
            call.reply->resolve(chosen ? json_string(*chosen) : std::string(NULL_JSON));
        });
        return true;
    }
    if (name == "pick_files") {
        // No arguments are read, and the dialog title is fixed.
        run_async(core, [&core, reply = call.reply] {
            std::vector<std::string> chosen;
            try {
                if (AppHost* host = core.host()) {
                    chosen = host->pick_files(std::string(FILES_TITLE));
                }
            } catch (...) {
                chosen.clear();
            }
            reply->resolve(json_string_list(chosen));
        });
        return true;
    }
    // False means the name is none of the four, and nothing has been answered.
    return false;
}

// The sixteen commands that answer in the call. Answers through `reply`; false for a name
// that is none of them.
bool dispatch_sync(Core& core, const CommandCall& call, CommandReply& reply) {
    const std::string& name = call.name;
    // One reader serves every command; commands without arguments never consult it.
    Args args(name, call.args);
    // Returns true so that `return refuse();` still reports the command as recognised, even though
    // its arguments failed.
    auto refuse = [&] {
        reply.reject(args.take_error());
        return true;
    };
    auto answer_null = [&] {
        reply.resolve(std::string(NULL_JSON));
        return true;
    };

    if (name == "bootstrap") {
        reply.resolve(bootstrap_reply_json(bootstrap(core)));
        return true;
    }
    if (name == "start_transfer") {
        auto sources = args.text_list("sources");
        auto dest = args.text("dest");
        auto op = args.op("op");
        // All five reads run before the check, but only the first failure in this order is
        // reported: sources, dest, op, conflict, verify.
        auto conflict = args.optional_conflict("conflict");
        auto verify = args.optional_flag("verify");
        if (args.failed()) {
            return refuse();
        }
        // Once failed() is false, every outer optional holds a value; *conflict and *verify may
        // themselves be empty inner optionals. A numeric id such as 42 is answered as the JSON
        // number text "42", and an error string rejects.
        StartResult r = start_transfer(core, std::move(*sources), *dest, *op, *conflict, *verify);
        if (const auto* id = std::get_if<std::uint64_t>(&r)) {
            reply.resolve(std::to_string(*id));
        } else {
            reply.reject(std::get<std::string>(std::move(r)));
        }
        return true;
    }
    if (name == "job_action") {
        auto id = args.id("id");
        auto action = args.text("action");
        if (args.failed()) {
            return refuse();
        }
        // The answer is null once job_action returns; no outcome of the action is reported.
        job_action(core, *id, *action);
        return answer_null();
    }
    if (name == "job_answer") {
        auto id = args.id("id");
        auto answer = args.text("answer");
        if (args.failed()) {
            return refuse();
        }
        job_answer(core, *id, std::move(*answer));
        return answer_null();
    }
    if (name == "job_files") {
        auto id = args.id("id");
        if (args.failed()) {
            return refuse();
        }
        std::vector<FileEntry> entries;
        // An id with no job answers an empty list. Otherwise the list is capped at FILE_LIST_LIMIT
        // entries.
        if (JobPtr job = find_job(core, *id)) {
            entries = core.engine().list_files(*job, FILE_LIST_LIMIT);
        }
        reply.resolve(to_json_list(entries));
        return true;
    }
    if (name == "history") {
        reply.resolve(history_json(history(core), json::Style::Compact));
        return true;
    }
    if (name == "clear_history") {
        clear_history(core);
        return answer_null();
    }
    if (name == "save_settings") {
        auto settings = args.settings("settings");
        if (args.failed()) {
            return refuse();
        }
        // find_last("settings") is not null here, because args.settings found the key through
        // required(). The raw argument is also read again for its held marking.
        const SavedSettings saved = save_settings(
            core, std::move(*settings), page_settings_held(*call.args.find_last("settings")));
        reply.resolve(page_settings_json(saved.settings, saved.held));
        return true;
    }
    if (name == "set_after") {
        auto action = args.text("action");
        if (args.failed()) {
            return refuse();
        }
        set_after(core, std::move(*action));
        return answer_null();
    }
    if (name == "clear_finished") {
        clear_finished(core);
        return answer_null();
    }
    if (name == "win") {
        auto action = args.text("action");
        if (args.failed()) {
            return refuse();
        }
        // With no host the window action is skipped, but the command still answers null.
        if (AppHost* host = core.host()) {
            host->window_action(*action);
        }
        return answer_null();
    }
    if (name == "quit") {
        quit(core);
        return answer_null();
    }
    if (name == "keep_open") {
        keep_open(core);
        return answer_null();
    }
    if (name == "clipboard_sources") {
        std::vector<std::string> paths;
        // With no host the answer is an empty list.
        if (AppHost* host = core.host()) {
            paths = host->clipboard_sources();
        }
        reply.resolve(json_string_list(paths));
        return true;
    }
    if (name == "check_updates") {
        if (AppHost* host = core.host()) {
            host->request_update_check(true);
        }
        return answer_null();
    }
    if (name == "open_path") {
        auto path = args.text("path");
        auto select = args.flag("select");
        if (args.failed()) {
            return refuse();
        }
        open_path(core, *path, *select);
        return answer_null();
    }
    return false;
}

} // namespace

bool dispatch_command(Core& core, CommandCall call) {
    // The reply is copied before call is passed on, because dispatch_async may move call into a
    // task. This copy keeps the channel usable in the catch below.
    std::shared_ptr<CommandReply> reply = call.reply;
    try {
        if (dispatch_sync(core, call, *reply)) {
            return true;
        }
        return dispatch_async(core, call);
    } catch (const std::exception& e) {
        // Nothing is thrown across the command boundary.
        reply->reject(e.what());
        // A command that threw still counts as recognised, since it has been answered.
        return true;
    }
}

} // namespace kestrin
