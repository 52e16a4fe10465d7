#include "app/core.hpp"

#include <system_error>
#include <utility>

namespace kestrin {

Core::Core(CoreLinks links, Settings loaded_settings, History loaded_history,
           HeldAtStart held_at_start)
    : history(std::move(loaded_history)), history_held(held_at_start.history),
      settings(std::move(loaded_settings)), settings_held(held_at_start.settings),
      links_(std::move(links)) {
    if (held_at_start.settings) {
        // The takeover acts inside this program: taken from the defaults it would catch Ctrl+V
        // for a user who had turned it off. It stays off until the file reads.
        settings.takeover = false;
    }
    pending_sources.last_added = clock().now();
    if (history.size() > HISTORY_LIMIT) {
        history.resize(HISTORY_LIMIT);
    }
}

Core::~Core() {
    wait_for_helpers();
}

void Core::wait_for_helpers() {
    std::unique_lock lock(helpers_lock_);
    helpers_cv_.wait(lock, [this] { return helpers_ == 0; });
}

AppHost* Core::host() const noexcept {
    return links_.app_handle != nullptr ? links_.app_handle->get() : nullptr;
}

bool Core::spawn_helper(std::function<void()> body) {
    {
        std::lock_guard lock(helpers_lock_);
        ++helpers_;
    }
    try {
        std::thread([this, body = std::move(body)]() mutable {
            body();
            body = nullptr; // drop what the body holds before the core may go away
            std::lock_guard lock(helpers_lock_);
            --helpers_;
            helpers_cv_.notify_all();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        std::lock_guard lock(helpers_lock_);
        --helpers_;
        helpers_cv_.notify_all();
        return false;
    }
}

} // namespace kestrin
