#pragma once
// Transfers that reach the program from outside the page: a launch's arguments (the Explorer
// verbs "--paste", "--copyto" and "--moveto", "--tray"), later launches handed over to the
// running instance, and the Ctrl+V takeover's paste into an Explorer folder.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "app/core.hpp"

namespace kestrin {

inline constexpr std::string_view NO_WRITE_PERMISSION_TOAST =
    "No permission to write in this folder. Use Windows paste here.";
inline constexpr std::string_view EMPTY_CLIPBOARD_TOAST =
    "The clipboard has no files. Copy (Ctrl+C) or cut (Ctrl+X) files first.";

// The job origins given here.
inline constexpr std::string_view ORIGIN_MENU = "menu";   // the Explorer verb's paste
inline constexpr std::string_view ORIGIN_PASTE = "paste"; // Ctrl+V in Explorer

// Reads one launch's arguments (the program's own path first). `first` is true for the
// program's own launch (during set-up) and false for a later one handed over. Runs on the UI
// thread.
void handle_launch_args(Core& core, const std::vector<std::string>& args, bool first);

// The single-instance hand-off's callback: a later launch's arguments (its working directory
// is not used).
void on_second_instance(Core& core, std::vector<std::string> args, std::string cwd);

// Later launches that arrive before set-up has acted on the program's own launch wait here, so
// that they are handled after it, in arrival order: the hand-off window takes messages as soon
// as it exists, and set-up's own calls (the tray, the shell) can let a hand-over in early.
// Used on the UI thread only; a hand-over that arrives while the held ones are being handled
// (a handler may let messages in) joins the end of the line.
class LaunchGate {
public:
    // A later launch's arguments: handled now once the gate is open, held before that.
    void hand_over(Core& core, std::vector<std::string> args, std::string cwd);
    // Set-up's last step: the program's own launch, then every held hand-over in arrival
    // order; from then on hand-overs are handled as they come.
    void open(Core& core, const std::vector<std::string>& own_args);

private:
    struct Held {
        std::vector<std::string> args;
        std::string cwd;
    };
    bool open_ = false;
    std::deque<Held> held_;
};

// Makes a job of the clipboard's files into the folder, a move when they were cut (the
// clipboard is then emptied, after the job exists), and brings the window up on "transfers"
// armed to go back to the tray. False, with nothing else done, when the clipboard holds no
// files.
bool paste_into(Core& core, std::string folder, std::string origin);

// The paste worker's entry: paste_into with the origin "paste". False hands the keystroke
// back to Windows.
bool paste_from_explorer(Core& core, std::string folder);

// The body of the flusher thread: once no path has arrived for the quiet time, hands the
// gathered paths to the page as one "pick" (after showing the window on "new") and ends.
void pending_sources_flusher(Core& core);

} // namespace kestrin
