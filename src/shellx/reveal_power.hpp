#pragma once
// Showing a path in Explorer, and the after-all-transfers power action (sleep or shut down).
//
// Both start other programs or the power manager, so they go through ShellActions: the real one
// starts processes and suspends the machine; tests hand in a stand-in and look at the exact
// command lines, since the real actions would end the session.
//
// Programs are started by their full path in the Windows folders, never looked up through the
// search path, and a path handed to Explorer always travels inside double quotes.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace kestrin::win32 {

// A program to start: its full path and its whole command line (argument 0 included).
struct ProcessCommand {
    std::wstring application;
    std::wstring command_line;
    DWORD creation_flags = 0;
};

class ShellActions {
public:
    virtual ~ShellActions() = default;
    // Starts the program without waiting for it; its handles are closed at once. Failures are
    // dropped.
    virtual void start_process(const ProcessCommand& command) = 0;
    // Puts the computer to sleep (not hibernation, not forced, wake events left enabled).
    virtual void suspend() = 0;
};

// The real actions: CreateProcessW and SetSuspendState.
[[nodiscard]] ShellActions& system_shell_actions();

// Shows a path in Explorer: with select, Explorer opens the containing folder with the item
// selected ("/select," and the path in double quotes); without, Explorer opens the folder. Only
// an existing path is revealed, a path holding a double quote is refused, and a file is always
// shown selected in its folder, never opened. Nothing is reported.
void reveal_in_explorer(std::string_view path, bool select);
void reveal_in_explorer(std::string_view path, bool select, ShellActions& actions);

// The Explorer command for reveal_in_explorer; none when the path is refused.
[[nodiscard]] std::optional<ProcessCommand> reveal_command(std::string_view path, bool select);

// The after-all-transfers action by its exact name: "sleep" suspends, "shutdown" starts
// Windows' 60-second shutdown countdown (cancelled by "shutdown /a"); any other text does
// nothing.
void run_after_action(std::string_view action);
void run_after_action(std::string_view action, ShellActions& actions);

// The shutdown command of run_after_action("shutdown"); none when the system folder is unknown.
[[nodiscard]] std::optional<ProcessCommand> shutdown_command();

// One argument quoted by the ordinary rules of a Windows command line (those of
// CommandLineToArgvW): enclosed in double quotes when always is set or the text is empty or
// holds a blank, tab or double quote; inner double quotes and the backslashes before them and
// before the closing quote are escaped.
[[nodiscard]] std::wstring quote_argument(std::wstring_view argument, bool always = false);

} // namespace kestrin::win32
