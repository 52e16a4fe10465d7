#pragma once
// What the application core needs from the Windows shell integration and the system, behind
// one interface so that the core's logic builds and is tested without Windows.
#include <cstdint>
#include <string>

namespace kestrin {

// The two message-beep sounds of a finished job.
inline constexpr std::uint32_t BEEP_ERROR = 0x10;       // MB_ICONERROR
inline constexpr std::uint32_t BEEP_INFORMATION = 0x40; // MB_ICONINFORMATION

class ShellApi {
public:
    ShellApi() = default;
    ShellApi(const ShellApi&) = delete;
    ShellApi& operator=(const ShellApi&) = delete;
    virtual ~ShellApi() = default;

    // Shows the path in an Explorer window, the item selected when `select` is set. Only a
    // path that exists is revealed, and the text is passed as one argument that cannot add
    // others. Failures are dropped.
    virtual void reveal_in_explorer(const std::string& path, bool select) = 0;
    // "sleep" or "shutdown"; any other text does nothing.
    virtual void run_after_action(const std::string& action) = 0;
    // Writes or removes the Explorer verbs and the start-with-Windows entry.
    virtual void apply_shell_integration(bool context_menu, bool autostart) = 0;
    // One of the message-beep sounds above.
    virtual void message_beep(std::uint32_t type) = 0;
};

} // namespace kestrin
