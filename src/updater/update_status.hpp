#pragma once
// What the updater is doing, as the page shows it: one record for the whole process, changed
// only under its lock, copied whole for the page's start-up reply and for the "update" event.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "updater/process_wide.hpp"
#include "json/value.hpp"

namespace kestrin {

// The seven values of UpdateStatus::status.
inline constexpr std::string_view UPDATE_IDLE = "idle";
inline constexpr std::string_view UPDATE_CHECKING = "checking";
inline constexpr std::string_view UPDATE_UPTODATE = "uptodate";
inline constexpr std::string_view UPDATE_DOWNLOADING = "downloading";
inline constexpr std::string_view UPDATE_READY = "ready";
inline constexpr std::string_view UPDATE_INSTALLING = "installing";
inline constexpr std::string_view UPDATE_ERROR = "error";

struct UpdateStatus {
    std::string status{UPDATE_IDLE};
    std::optional<std::string> latest; // version text of the last release offered
    std::optional<std::string> notes;  // that offer's release notes
    double progress = 0.0;             // downloaded bytes over the announced length, unclamped
    std::optional<std::string> error;  // text of the failure that ended the last cycle
    std::uint64_t checked = 0;         // Unix seconds of the last "no newer release"; 0 = never

    friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

// One record behind one mutex. The lock is held only while a change is applied and the record
// copied, never while a JSON value is built or the page is told.
class UpdateStatusStore {
public:
    // Applies the change and answers a copy of the whole record, both under the lock.
    UpdateStatus apply(const std::function<void(UpdateStatus&)>& change);
    [[nodiscard]] UpdateStatus copy() const;

private:
    mutable std::mutex lock_;
    UpdateStatus status_;
};

// The process's one record.
inline constexpr ProcessWide<UpdateStatusStore> UPDATE_STATUS{};

// UPDATE_STATUS.apply / UPDATE_STATUS.copy.
UpdateStatus apply_update_change(const std::function<void(UpdateStatus&)>& change);
[[nodiscard]] UpdateStatus update_status_copy();

// The "update" event's payload: a generic object, keys in byte order (checked, error, latest,
// notes, progress, status).
[[nodiscard]] json::Value update_event_value(const UpdateStatus& s);
// The start-up reply's `update` field: keys in declared order (status, latest, notes,
// progress, error, checked).
[[nodiscard]] json::Value update_reply_value(const UpdateStatus& s);

} // namespace kestrin
