// The fake system of the tests.
#include "fake_system.hpp"

#include "sys/codes.hpp"
#include "upper_ascii.hpp"

namespace kestrin::test {

// The monotonic start of 10^12 nanoseconds is 1000 s past the clock's epoch. The environment and
// message maps start empty, so any code that was never set reports missing_error_.
FakeSystem::FakeSystem()
    : temp_(SysResult<std::string>::success("C:\\Temp\\")),
      missing_error_(win_error::mr_mid_not_found), monotonic_ns_(1'000'000'000'000),
      unix_seconds_(1'700'000'000) {}

void FakeSystem::set_env(std::string_view name, std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    if (value) {
        // Keys are stored upper-cased through upper_ascii, so set_env("path", ...) and env("PATH")
        // reach the same entry, and a later set replaces the earlier value.
        env_[upper_ascii(name)] = std::move(*value);
    } else {
        env_.erase(upper_ascii(name));
    }
}

void FakeSystem::set_temp_folder(SysResult<std::string> folder) {
    std::lock_guard lock(mutex_);
    temp_ = std::move(folder);
}

void FakeSystem::set_message(std::uint32_t code, std::string text) {
    std::lock_guard lock(mutex_);
    messages_[code] = std::move(text);
}

void FakeSystem::set_invalid_message(std::uint32_t code) {
    std::lock_guard lock(mutex_);
    // The key stays present but holds nullopt. system_message reads this as an undecodable
    // message, which is distinct from an absent key.
    messages_[code] = std::nullopt;
}

void FakeSystem::set_missing_message_error(std::uint32_t error) {
    std::lock_guard lock(mutex_);
    missing_error_ = error;
}

void FakeSystem::set_monotonic(MonoTime now) {
    // The clock setters write atomics without taking mutex_, so they can run while another thread
    // is inside sleep_for.
    monotonic_ns_ =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
}

void FakeSystem::advance(std::chrono::nanoseconds by) {
    // Adds to the same counter that sleep_for advances, so steps taken by the test and simulated
    // waits add up.
    monotonic_ns_ += by.count();
}

void FakeSystem::set_unix_seconds(std::uint64_t seconds) {
    unix_seconds_ = seconds;
}

std::optional<std::string> FakeSystem::env(std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = env_.find(upper_ascii(name));
    if (it == env_.end()) {
        return std::nullopt;
    }
    return it->second;
}

SysResult<std::string> FakeSystem::temp_folder() const {
    std::lock_guard lock(mutex_);
    return temp_;
}

// Gives one of three answers, by field position. An unknown code gives missing_error_, true and no
// text. A code set invalid gives 0, false and no text. Any other code gives 0, true and the stored
// text.
SystemMessage FakeSystem::system_message(std::uint32_t code) const {
    std::lock_guard lock(mutex_);
    auto it = messages_.find(code);
    if (it == messages_.end()) {
        return SystemMessage{missing_error_, true, {}};
    }
    if (!it->second) {
        return SystemMessage{0, false, {}};
    }
    return SystemMessage{0, true, *it->second};
}

MonoTime FakeSystem::monotonic_now() const {
    // Converts the nanosecond count to MonoTime's own duration. If that duration is coarser,
    // duration_cast truncates toward zero.
    return MonoTime(std::chrono::duration_cast<MonoTime::duration>(
        std::chrono::nanoseconds(monotonic_ns_.load())));
}

void FakeSystem::sleep_for(std::chrono::milliseconds duration) const {
    // The wait shows on the monotonic clock as a real one would.
    monotonic_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    // Each call counts once, even one with a zero duration. For example, sleeps of 20 ms and 30 ms
    // give sleeps() == 2 and slept() == 50 ms.
    sleeps_.fetch_add(1);
    slept_ms_.fetch_add(duration.count());
}

std::uint32_t FakeSystem::sleeps() const {
    return sleeps_.load();
}

std::chrono::milliseconds FakeSystem::slept() const {
    return std::chrono::milliseconds(slept_ms_.load());
}

std::uint64_t FakeSystem::unix_seconds() const {
    return unix_seconds_.load();
}

} // namespace kestrin::test
