/*
 * Routes update status changes: the change is applied to the shared record, and the copy it
 * returns, not the record itself, is what gets published, so the page sees the state right after
 * this change.
 */
#include "app/update_events.hpp"

#include "app/events.hpp"
#include "app/process.hpp"
#include "json/writer.hpp"

namespace kestrin {

void set_update_status(const std::function<void(UpdateStatus&)>& change) {
    const UpdateStatus copy = apply_update_change(change);
    publish_update_status(CORE.get(), APP_HANDLE.get(), copy);
}

void set_update_progress(double progress) {
    set_update_status([progress](UpdateStatus& s) { s.progress = progress; });
}

void publish_update_status(Core* core, AppHost* host, const UpdateStatus& copy) {
    if (core == nullptr || !core->page_ready.load() || host == nullptr) {
        return;
    }
    emit_to_page(
        *host, "update",
        json::write(update_event_value(copy), json::Style::Compact, json::KeyOrder::Sorted));
}

} // namespace kestrin
