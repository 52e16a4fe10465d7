/*
 * Declares the Win32 implementation of the System services: environment lookup, temporary folder,
 * message texts for error codes, steady and wall clocks, sleeping and thread naming, each
 * overriding a virtual of System.
 */
#pragma once
// The Win32 system services (see backend.hpp for the process's instance).
#include "sys/system.hpp"

namespace kestrin::win32 {

class Win32System final : public System {
public:
    [[nodiscard]] std::optional<std::string> env(std::string_view name) const override;
    [[nodiscard]] SysResult<std::string> temp_folder() const override;
    [[nodiscard]] SystemMessage system_message(std::uint32_t code) const override;
    [[nodiscard]] MonoTime monotonic_now() const override;
    void sleep_for(std::chrono::milliseconds duration) const override;
    [[nodiscard]] std::uint64_t unix_seconds() const override;
    void name_current_thread(std::string_view name) const override;
};

} // namespace kestrin::win32
