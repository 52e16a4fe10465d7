#include "app/events.hpp"

#include <utility>
#include <vector>

#include "app/held_settings.hpp"
#include "app/ticker.hpp"
#include "records/job_forms.hpp"
#include "records/settings_json.hpp"
#include "updater/update_status.hpp"
#include "util/utf.hpp"

namespace kestrin {

void emit_intent(Core& core, std::string_view name, json::Value payload) {
    // The page is asked while the intents lock is held, so an event is either handed to a
    // listening page or queued, and a bootstrap taking the queue sees it in exactly one place.
    std::lock_guard lock(core.intents_lock);
    if (core.page_ready.load()) {
        AppHost* host = core.host();
        if (host == nullptr) {
            return; // the page is ready but there is nobody to carry the event: dropped
        }
        if (emit_to_page(*host, name,
                         json::write(payload, json::Style::Compact, json::KeyOrder::Sorted))) {
            return;
        }
        // No page listens (closed, or reloading): the next page's bootstrap hands it over.
    }
    core.intents.push_back(Intent{std::string(name), std::move(payload)});
}

bool emit_to_page(AppHost& host, std::string_view event, std::string payload_json) {
    return host.emit(event, to_valid_utf8(std::move(payload_json)));
}

BootstrapReply bootstrap(Core& core) {
    BootstrapReply reply;
    reply.version = core.links().version;

    bool adopted = false;
    {
        std::lock_guard lock(core.settings_lock);
        // A settings file held at start-up is read again first: the version it last ran is
        // the one the program was updated from.
        adopted = adopt_held_settings(core);
        std::string previous = std::move(core.settings.last_version);
        core.settings.last_version = reply.version;
        if (previous != reply.version || adopted) {
            store_settings(core);
        }
        if (!previous.empty() && previous != reply.version) {
            reply.updated_from = std::move(previous);
        }
    }

    {
        std::lock_guard settings_guard(core.settings_lock);
        reply.settings = core.settings;
        reply.settings_held = core.settings_held;
        reply.jobs = job_snapshots(core);
        std::lock_guard after_guard(core.after_lock);
        reply.after = core.after;
        {
            // The page counts as ready from the moment the queue is taken, under the same lock:
            // an event either lands in this queue or is emitted after it, never in between.
            std::lock_guard intents_guard(core.intents_lock);
            core.page_ready.store(true);
            reply.intents = std::exchange(core.intents, {});
            // A held "settings" or "after" event carries a value older than the one this reply
            // gives (a later recent folder, a later save; a "When done" armed after the last
            // transfer put it back to "none"): handed over after the reply's value, the page
            // would put the older one back, write old settings at its next save, or show nothing
            // armed while a shutdown is.
            std::erase_if(reply.intents, [](const Intent& intent) {
                return intent.name == "settings" || intent.name == "after";
            });
            // The host hands over the updater's record; before set-up has stored the host, the
            // record is read here directly.
            AppHost* host = core.host();
            reply.update = host != nullptr ? host->update_status_snapshot()
                                           : update_reply_value(update_status_copy());
        }
    }
    if (adopted) {
        settings_adopted(core); // once the locks above are released
    }
    return reply;
}

bool transfers_active(Core& core) {
    std::lock_guard lock(core.jobs_lock);
    for (const JobPtr& job : core.jobs) {
        if (!is_final(job_status(*job)) || job->run_active.load()) {
            return true;
        }
    }
    return false;
}

void write_json(json::Writer& w, const Intent& intent) {
    w.begin_array();
    w.string(intent.name);
    w.raw(intent.payload, json::KeyOrder::Sorted);
    w.end_array();
}

void write_json(json::Writer& w, const BootstrapReply& reply) {
    w.begin_object();
    w.key("version").string(reply.version);
    w.key("updated_from");
    if (reply.updated_from) {
        w.string(*reply.updated_from);
    } else {
        w.null();
    }
    w.key("settings");
    write_page_settings(w, reply.settings, reply.settings_held);
    w.key("jobs");
    write_json_list(w, reply.jobs);
    w.key("after").string(reply.after);
    w.key("intents").begin_array();
    for (const Intent& intent : reply.intents) {
        write_json(w, intent);
    }
    w.end_array();
    w.key("update").raw(reply.update, json::KeyOrder::Declared);
    w.end_object();
}

std::string bootstrap_reply_json(const BootstrapReply& reply) {
    json::Writer w(json::Style::Compact);
    write_json(w, reply);
    return w.take();
}

} // namespace kestrin
