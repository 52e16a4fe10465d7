#pragma once
// One instance per user session: a named mutex and a hidden message window, both named after
// the application identifier. A later launch finds the running instance's window, sends it
// its whole argument list (program path first) and working directory with WM_COPYDATA, and
// ends without a window or tray icon of its own.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::win32 {

// What a later launch hands over.
struct LaunchHandOver {
    std::vector<std::string> args; // UTF-8 (WTF-8 for names that are not valid UTF-16)
    std::string cwd;
};

// The message data's form: a JSON object {"args":[...],"cwd":"..."} in UTF-8, and its reader,
// which refuses anything else (bounded size, exact types).
[[nodiscard]] std::string encode_hand_over(const LaunchHandOver& hand_over);
[[nodiscard]] std::optional<LaunchHandOver> decode_hand_over(std::string_view data);

class SingleInstance {
public:
    SingleInstance() = default;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    enum class Role { first, handed_over, failed };

    // Takes the named mutex. When another instance holds it, sends it this launch's hand-over
    // (retrying for a few seconds while its window is not there yet) and answers handed_over;
    // the caller then ends the process. Otherwise creates the hand-off window on the calling
    // (UI) thread, whose later messages call `on_second_instance` on that thread, and answers
    // first. `name` is the application identifier.
    [[nodiscard]] Role claim(HINSTANCE instance, std::wstring_view name,
                             const LaunchHandOver& this_launch,
                             std::function<void(LaunchHandOver)> on_second_instance);

private:
    static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);

    HANDLE mutex_ = nullptr;
    HWND hwnd_ = nullptr;
    std::function<void(LaunchHandOver)> on_second_instance_;
};

// This process's arguments as UTF-8 (from the wide command line; argument 0 is the program)
// and its working directory.
[[nodiscard]] LaunchHandOver current_launch();

} // namespace kestrin::win32
