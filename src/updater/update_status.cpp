/*
 * Keeps the process's one update status record behind a mutex and builds JSON from copies of it
 * for the page. Changes run through apply, which answers the record as it stands after that
 * change. The event payload and the start-up reply carry the same six keys and differ only in key
 * order.
 */
#include "updater/update_status.hpp"

namespace kestrin {

namespace {

// An absent text becomes JSON null, so each key is always present.
json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value::string(*text) : json::Value::null();
}

} // namespace

UpdateStatus UpdateStatusStore::apply(const std::function<void(UpdateStatus&)>& change) {
    std::lock_guard lock(lock_);
    // The change runs under the lock, so it must not call apply or copy again, because std::mutex
    // is not recursive.
    change(status_);
    // The copy is taken under the same lock, so it shows exactly this change's result even if
    // another change follows right after.
    return status_;
}

UpdateStatus UpdateStatusStore::copy() const {
    std::lock_guard lock(lock_);
    return status_;
}

UpdateStatus apply_update_change(const std::function<void(UpdateStatus&)>& change) {
    return UPDATE_STATUS->apply(change);
}

UpdateStatus update_status_copy() {
    return UPDATE_STATUS->copy();
}

json::Value update_event_value(const UpdateStatus& s) {
    // Keys are added in byte order: checked, error, latest, notes, progress, status.
    json::Value v = json::Value::object();
    v.add("checked", json::Value::u64(s.checked));
    v.add("error", optional_text(s.error));
    v.add("latest", optional_text(s.latest));
    v.add("notes", optional_text(s.notes));
    v.add("progress", json::Value::f64(s.progress));
    v.add("status", json::Value::string(s.status));
    return v;
}

json::Value update_reply_value(const UpdateStatus& s) {
    json::Value v = json::Value::object();
    v.add("status", json::Value::string(s.status));
    v.add("latest", optional_text(s.latest));
    v.add("notes", optional_text(s.notes));
    v.add("progress", json::Value::f64(s.progress));
    v.add("error", optional_text(s.error));
    v.add("checked", json::Value::u64(s.checked));
    return v;
}

} // namespace kestrin
