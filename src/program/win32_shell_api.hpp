#pragma once
// The shell integration and the system sounds behind the core's ShellApi.
#include "app/shell_api.hpp"

namespace kestrin::win32 {

class Win32ShellApi final : public ShellApi {
public:
    void reveal_in_explorer(const std::string& path, bool select) override;
    void run_after_action(const std::string& action) override;
    void apply_shell_integration(bool context_menu, bool autostart) override;
    void message_beep(std::uint32_t type) override;
    bool can_write_folder(const std::string& folder) override;
    std::optional<ClipboardList> clipboard_files() override;
    void empty_clipboard() override;
};

} // namespace kestrin::win32
