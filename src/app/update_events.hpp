#pragma once
// Every change of the update status goes through here: applied to the process's one record
// under its lock, then the copy is sent to the page as the event "update" — only once the page
// has fetched its start-up data, never held back (the start-up reply carries the record).
#include <functional>

#include "app/app_host.hpp"
#include "app/core.hpp"
#include "updater/update_status.hpp"

namespace kestrin {

// Applies the change to UPDATE_STATUS and publishes the copy through CORE and APP_HANDLE.
void set_update_status(const std::function<void(UpdateStatus&)>& change);
// set_update_status with the single change `progress` := the value.
void set_update_progress(double progress);

// Sends the copy as "update" (compact, keys in byte order) when the core exists, its page is
// ready and the host is there; drops it otherwise. A failure of the host's emitter is dropped.
void publish_update_status(Core* core, AppHost* host, const UpdateStatus& copy);

} // namespace kestrin
