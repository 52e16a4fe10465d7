#pragma once
// The UI thread's queue of posted work, run when the test chooses (a stand-in for UiLoop::post).
#include <deque>
#include <functional>
#include <mutex>

#include "host/webview2/message_router.hpp"

namespace kestrin::win32::wv2::testing {

// The UI thread's queue, run by the test when it chooses.
class UiQueue {
public:
    PostToUi poster() {
        return [this](std::function<void()> work) {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return false;
            }
            queue_.push_back(std::move(work));
            return true;
        };
    }
    // Runs everything queued, including what the work queues in turn.
    void run() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) {
                    return;
                }
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        queue_.clear();
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool closed_ = false;
};

} // namespace kestrin::win32::wv2::testing
