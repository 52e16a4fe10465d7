#include "host/worker_pool.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace kestrin::win32 {

WorkerPool::WorkerPool(std::size_t max_workers)
    : max_workers_(std::max<std::size_t>(max_workers, 1)) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Workers leave only once the queue is empty, so queued work still runs.
    for (std::thread& worker : workers_) {
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach(); // the pool ends inside its own work: that worker ends by itself
        } else if (worker.joinable()) {
            worker.join();
        }
    }
}

bool WorkerPool::submit(std::function<void()> work) {
    std::unique_lock<std::mutex> guard(lock_);
    if (stopping_) {
        return false;
    }
    queue_.push_back(std::move(work));
    // Idle workers that were woken but have not taken their item yet still count as idle,
    // so every waiting item is matched by one worker.
    if (queue_.size() > idle_ && workers_.size() < max_workers_) {
        try {
            workers_.emplace_back([this] { worker_loop(); });
        } catch (const std::system_error&) {
            if (workers_.empty()) {
                queue_.pop_back(); // nobody would ever run it
                return false;
            }
            // The running workers take it when they are free.
        }
    }
    guard.unlock();
    wake_.notify_one();
    return true;
}

void WorkerPool::worker_loop() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        while (queue_.empty() && !stopping_) {
            ++idle_;
            wake_.wait(guard);
            --idle_;
        }
        if (queue_.empty()) {
            return; // stopping, and nothing left to do
        }
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        guard.unlock();
        try {
            work();
        } catch (...) {
            // The work answers its own command; a throw must not end the worker.
        }
        work = nullptr; // its captures go before the next wait
        guard.lock();
    }
}

} // namespace kestrin::win32
