#pragma once
// A fake system for tests: environment, temporary folder, message table and two clocks that
// move only when the test moves them (or a wait moves the monotonic one). Thread-safe.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sys/system.hpp"

namespace kestrin::test {

class FakeSystem final : public System {
public:
    // Starts with an empty environment, the temporary folder "C:\Temp\", an empty message
    // table (unknown codes fail with 317), the monotonic clock at 1000 s after its epoch
    // and the wall clock at 1,700,000,000 Unix seconds.
    FakeSystem();

    // Names compare ignoring ASCII case, as Windows does. Unset with std::nullopt.
    void set_env(std::string_view name, std::optional<std::string> value);
    void set_temp_folder(SysResult<std::string> folder);
    // The raw message of a code (as FormatMessageW gives it, line end included).
    void set_message(std::uint32_t code, std::string text);
    // The message of a code is not valid UTF-16.
    void set_invalid_message(std::uint32_t code);
    // The error reported for a code without message (default mr_mid_not_found, 317).
    void set_missing_message_error(std::uint32_t error);

    void set_monotonic(MonoTime now);
    void advance(std::chrono::nanoseconds by);
    void set_unix_seconds(std::uint64_t seconds);
    // The waits asked for so far through sleep_for: how many, and their total length.
    [[nodiscard]] std::uint32_t sleeps() const;
    [[nodiscard]] std::chrono::milliseconds slept() const;

    [[nodiscard]] std::optional<std::string> env(std::string_view name) const override;
    [[nodiscard]] SysResult<std::string> temp_folder() const override;
    [[nodiscard]] SystemMessage system_message(std::uint32_t code) const override;
    [[nodiscard]] MonoTime monotonic_now() const override;
    // Returns at once: the monotonic clock moves on by `duration` and the wait is counted.
    void sleep_for(std::chrono::milliseconds duration) const override;
    [[nodiscard]] std::uint64_t unix_seconds() const override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> env_; // key: upper-cased name
    SysResult<std::string> temp_;
    std::map<std::uint32_t, std::optional<std::string>> messages_; // none: invalid UTF-16
    std::uint32_t missing_error_;
    mutable std::atomic<std::int64_t> monotonic_ns_; // waits move it too
    std::atomic<std::uint64_t> unix_seconds_;
    mutable std::atomic<std::uint32_t> sleeps_{0};
    mutable std::atomic<std::int64_t> slept_ms_{0};
};

} // namespace kestrin::test
