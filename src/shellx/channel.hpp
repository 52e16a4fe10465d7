#pragma once
// An unbounded first-in-first-out channel between threads: one sending end, one receiving end.
// The receiver waits for the next message; it learns that the channel is closed once the sender
// is gone and every queued message has been taken. A send fails once the receiver is gone.
// Portable (no Windows header), so its concurrency is tested natively too.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kestrin {

namespace channel_detail {
template <typename T> struct State {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<T> queue;
    bool sender_alive = true;
    bool receiver_alive = true;
};
} // namespace channel_detail

template <typename T> class ChannelSender {
public:
    explicit ChannelSender(std::shared_ptr<channel_detail::State<T>> state)
        : state_(std::move(state)) {}
    ChannelSender(ChannelSender&&) noexcept = default;
    ChannelSender& operator=(ChannelSender&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ChannelSender(const ChannelSender&) = delete;
    ChannelSender& operator=(const ChannelSender&) = delete;
    ~ChannelSender() { close(); }

    // Queues one message; false (and the message dropped) when the receiver is gone.
    [[nodiscard]] bool send(T value) const {
        if (!state_) {
            return false;
        }
        {
            std::lock_guard guard(state_->lock);
            if (!state_->receiver_alive) {
                return false;
            }
            state_->queue.push_back(std::move(value));
        }
        state_->ready.notify_one();
        return true;
    }

private:
    void close() noexcept {
        const auto state = std::move(state_);
        if (!state) {
            return;
        }
        {
            std::lock_guard guard(state->lock);
            state->sender_alive = false;
        }
        state->ready.notify_all();
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <typename T> class ChannelReceiver {
public:
    explicit ChannelReceiver(std::shared_ptr<channel_detail::State<T>> state)
        : state_(std::move(state)) {}
    ChannelReceiver(ChannelReceiver&&) noexcept = default;
    ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ChannelReceiver(const ChannelReceiver&) = delete;
    ChannelReceiver& operator=(const ChannelReceiver&) = delete;
    ~ChannelReceiver() { close(); }

    // Waits for the next message in sending order; none once the channel is closed (the sender
    // is gone and nothing is left in the queue).
    [[nodiscard]] std::optional<T> receive() {
        if (!state_) {
            return std::nullopt;
        }
        std::unique_lock guard(state_->lock);
        state_->ready.wait(guard, [&] { return !state_->queue.empty() || !state_->sender_alive; });
        if (state_->queue.empty()) {
            return std::nullopt;
        }
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }

private:
    void close() noexcept {
        const auto state = std::move(state_);
        if (!state) {
            return;
        }
        std::deque<T> dropped;
        {
            std::lock_guard guard(state->lock);
            state->receiver_alive = false;
            dropped.swap(state->queue);
        }
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

// A new open channel: its sending and its receiving end.
template <typename T> [[nodiscard]] std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
    auto state = std::make_shared<channel_detail::State<T>>();
    return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

} // namespace kestrin
