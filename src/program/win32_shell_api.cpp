/*
 * Implements the core's ShellApi on Windows by handing each call to the matching free function of
 * the shellx layer. Only the beep is different: it calls MessageBeep directly. The clipboard read
 * is the one method that reshapes a result.
 */
#include "program/win32_shell_api.hpp"

#include <windows.h>

#include <utility>

#include "shellx/clipboard.hpp"
#include "shellx/reveal_power.hpp"
#include "shellx/shell_integration.hpp"
#include "shellx/write_probe.hpp"

namespace kestrin::win32 {

void Win32ShellApi::reveal_in_explorer(const std::string& path, bool select) {
    win32::reveal_in_explorer(path, select);
}

void Win32ShellApi::run_after_action(const std::string& action) {
    win32::run_after_action(action);
}

void Win32ShellApi::apply_shell_integration(bool context_menu, bool autostart) {
    win32::apply_shell_integration(context_menu, autostart);
}

void Win32ShellApi::message_beep(std::uint32_t type) {
    MessageBeep(type);
}

bool Win32ShellApi::can_write_folder(const std::string& folder) {
    return win32::can_write_folder(folder);
}

std::optional<ClipboardList> Win32ShellApi::clipboard_files() {
    std::optional<ClipboardFiles> files = win32::clipboard_files();
    // When shellx reports no clipboard files, the core also gets an empty optional rather than an
    // empty list.
    if (!files) {
        return std::nullopt;
    }
    // The shellx ClipboardFiles becomes the core's ClipboardList, and the paths are moved out of
    // the local result.
    return ClipboardList{std::move(files->paths), files->is_move};
}

// Whatever shellx reports from emptying is dropped, since the interface returns nothing.
void Win32ShellApi::empty_clipboard() {
    (void)win32::empty_clipboard();
}

} // namespace kestrin::win32
