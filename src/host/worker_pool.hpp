#pragma once
// A small pool of command workers for the page's asynchronous commands. Work runs in
// submission order on whichever worker is free; a worker blocked in a dialog does not hold
// up the others (the pool grows up to its limit while work waits).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrin::win32 {

class WorkerPool {
public:
    // No thread starts before the first work; a limit of 0 counts as 1.
    explicit WorkerPool(std::size_t max_workers = 8);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Lets queued work finish, then joins the workers.
    ~WorkerPool();

    // Queues the work (any thread); false when no worker could be started for it or the pool
    // is being destroyed. Work that throws is caught and dropped (the work answers its own
    // command). A new worker starts when more work waits than workers are idle, up to the limit.
    bool submit(std::function<void()> work);

private:
    void worker_loop();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    std::size_t max_workers_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

} // namespace kestrin::win32
