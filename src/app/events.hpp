#pragma once
// Events to the page and the page's start-up command.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core.hpp"
#include "records/job_records.hpp"
#include "records/settings.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace kestrin {

// The start-up reply, filled by bootstrap.
struct BootstrapReply {
    std::string version;
    std::optional<std::string> updated_from;
    Settings settings;
    bool settings_held = false; // the settings record goes out marked "held" (held_settings.hpp)
    std::vector<JobSnapshot> jobs;
    std::string after;
    std::vector<Intent> intents;
    json::Value update; // the update state, keys in declared order
};

// Sends one event to the page through the host. Like every reply, what the page receives is
// well-formed UTF-8: unpaired surrogates of Windows names in the payload become U+FFFD (an
// intent reaches the page either in the start-up reply or as an event, and must read the same
// both ways). The host's answer: false when no page listens.
bool emit_to_page(AppHost& host, std::string_view event, std::string payload_json);

// Sends the event now when the page is ready and listening, or holds it back until the next
// bootstrap: before the first one, and whenever no page listens (the window's page is
// reloading, or the browser host's page was closed), so a launch's pick, a toast or the quit
// question reaches the page opened next. The flag, the queue and the hand-over to the page are
// read and changed under the intents lock, so no event is ever stranded between a bootstrap
// taking the queue and the flag being seen, nor sent and queued both.
// Must be called with no core lock held.
void emit_intent(Core& core, std::string_view name, json::Value payload);

// The bootstrap command's body. Never fails. Held "settings" events are left out of the reply:
// its own settings record is newer than any of them.
BootstrapReply bootstrap(Core& core);

// True when some job in the list is queued, scanning, waiting or running, or its run is still
// taking its last steps after its status became final (its history entry, the finished sound).
[[nodiscard]] bool transfers_active(Core& core);

// JSON forms: an intent is the two-element array [name, payload] with the payload's object
// keys in byte order; the reply is one compact object, keys in declared order.
void write_json(json::Writer& w, const Intent& intent);
void write_json(json::Writer& w, const BootstrapReply& reply);
[[nodiscard]] std::string bootstrap_reply_json(const BootstrapReply& reply);

} // namespace kestrin
