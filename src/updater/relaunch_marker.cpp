/*
 * Keeps the relaunch marker in the data folder. relaunch_marker_text produces the compact JSON
 * that write_relaunch_marker stores, and relaunch_result turns those bytes back into none, show or
 * hide against the current Unix time. read_relaunch_marker reads the file, deletes it and then
 * judges its bytes. apply_relaunch turns the result into start-up arguments.
 */
#include "updater/relaunch_marker.hpp"

#include <optional>
#include <utility>

#include "records/stored_file.hpp"
#include "sys/os_helpers.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace kestrin {

namespace {

std::string marker_path(const System& system) {
    return join_data_path(data_dir(system), RELAUNCH_FILE);
}

// A member as a generic JSON map keeps it: the last of several with the same key.
const json::Value* member(const json::Value& v, std::string_view key) noexcept {
    // Used for both time and show, so a marker that writes a key twice is judged by its last
    // occurrence.
    return v.is_object() ? v.find_last(key) : nullptr;
}

} // namespace

// A missing or non-integer time counts as 0, so its age is the current time itself and the marker
// is stale. With time 1000, a now of 1899 gives an age of 899, which is fresh; a now of 1900 gives
// none. A time in the future gives age 0 and counts as fresh.
RelaunchResult relaunch_result(std::string_view bytes, std::uint64_t now_unix) {
    const std::optional<json::Value> parsed = json::parse(bytes);
    if (!parsed) {
        return RelaunchResult::none;
    }
    std::uint64_t time = 0;
    if (const json::Value* t = member(*parsed, "time")) {
        time = t->as_u64().value_or(0);
    }
    const std::uint64_t age = now_unix > time ? now_unix - time : 0;
    if (age >= RELAUNCH_MARKER_MAX_AGE) {
        return RelaunchResult::none;
    }
    const json::Value* show = member(*parsed, "show");
    // A missing show, or one that is not a boolean, reads as false and gives hide.
    const bool showing = show != nullptr && show->as_bool().value_or(false);
    return showing ? RelaunchResult::show : RelaunchResult::hide;
}

std::string relaunch_marker_text(bool show, std::uint64_t now_unix) {
    json::Value v = json::Value::object();
    v.add("show", json::Value::boolean(show));
    v.add("time", json::Value::u64(now_unix));
    return json::write(v, json::Style::Compact, json::KeyOrder::Sorted);
}

RelaunchResult read_relaunch_marker(const FileSystem& fs, const System& system) {
    const std::string path = marker_path(system);
    SysResult<std::string> bytes = fs.read_file(path);
    if (!bytes.ok()) {
        return RelaunchResult::none;
    }
    (void)fs.delete_file(path); // consumed from here on, whatever it holds
    return relaunch_result(bytes.value, system.unix_seconds());
}

void write_relaunch_marker(const FileSystem& fs, const System& system, bool show) {
    const std::string dir = data_dir(system);
    (void)create_folders(fs, dir); // a failure shows in the write below, which is ignored too
    (void)fs.write_file(join_data_path(dir, RELAUNCH_FILE),
                        relaunch_marker_text(show, system.unix_seconds()), false);
}

void delete_relaunch_marker(const FileSystem& fs, const System& system) {
    (void)fs.delete_file(marker_path(system));
}

// With ["prog", "--x"] and hide the result is ["prog", "--tray"]; with show it is ["prog"].
std::vector<std::string> apply_relaunch(std::vector<std::string> args, RelaunchResult result) {
    if (result == RelaunchResult::none) {
        return args;
    }
    if (args.size() > 1) {
        args.resize(1);
    }
    if (result == RelaunchResult::hide) {
        args.emplace_back("--tray");
    }
    return args;
}

} // namespace kestrin
