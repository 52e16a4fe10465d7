#pragma once
// The process's view of the system: environment, temporary folder, message texts, clocks and
// short waits.
// Every method may be called from any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sys/result.hpp"

namespace kestrin {

// A point of the monotonic clock (steady_clock's type, so the usual duration arithmetic
// works; fakes build their own points from a duration since the clock's epoch).
using MonoTime = std::chrono::steady_clock::time_point;

// The system's message for an error code, as FormatMessageW found it.
struct SystemMessage {
    // 0 when a message was found, else the error FormatMessageW reported (GetLastError).
    std::uint32_t error = 0;
    // The message is valid UTF-16 (when it is not, `text` is empty).
    bool valid_utf16 = true;
    // The message as UTF-8, untrimmed (system messages end in a line end).
    std::string text;
};

class System {
public:
    virtual ~System() = default;

    // An environment variable, read as a wide string: none when it is not set; an empty
    // text when it is set but empty. Unpaired surrogates are kept (WTF-8).
    [[nodiscard]] virtual std::optional<std::string> env(std::string_view name) const = 0;

    // The temporary folder (GetTempPath2W where the system has it, else GetTempPathW),
    // with its trailing backslash.
    [[nodiscard]] virtual SysResult<std::string> temp_folder() const = 0;

    // FormatMessageW from the system's message table, inserts ignored, language 0, a
    // 2048-unit buffer; a code with bit 28 (the NT-status facility bit) set is looked up,
    // with that bit cleared, in NTDLL.DLL's table when that module is loaded.
    [[nodiscard]] virtual SystemMessage system_message(std::uint32_t code) const = 0;

    // The monotonic clock.
    [[nodiscard]] virtual MonoTime monotonic_now() const = 0;

    // Blocks the calling thread for about `duration` of the monotonic clock: a short pause
    // between two attempts at something another program holds for a moment. Fakes move their
    // own clock instead, so that tests never wait.
    virtual void sleep_for(std::chrono::milliseconds duration) const = 0;

    // The wall clock (the precise system clock) in whole seconds since 1970-01-01 00:00
    // UTC; 0 when it reads earlier than that.
    [[nodiscard]] virtual std::uint64_t unix_seconds() const = 0;

    // Names the calling thread for debuggers and system tools. Best effort, no answer: a
    // system that cannot name threads (and every fake) leaves the thread as it is.
    virtual void name_current_thread(std::string_view name) const { (void)name; }
};

} // namespace kestrin
