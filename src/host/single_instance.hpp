#pragma once
// One instance per user session: a named mutex and a hidden message window, both named after
// the application identifier. A later launch finds the running instance's window, sends it
// its whole argument list (program path first) and working directory with WM_COPYDATA, and
// ends without a window or tray icon of its own.
#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/unique_handle.hpp"

namespace kestrin::win32 {

// What a later launch hands over.
struct LaunchHandOver {
    std::vector<std::string> args; // UTF-8 (WTF-8 for names that are not valid UTF-16)
    std::string cwd;
};

// The message data's form: a JSON object {"args":[...],"cwd":"..."} in UTF-8, and its reader,
// which refuses anything else: more than kMaxHandOverBytes, text that is not one JSON object
// with exactly those two members (each once), an empty argument list, a value of another type,
// text that is neither UTF-8 nor the WTF-8 form of a Windows name, or a NUL character.
inline constexpr std::size_t kMaxHandOverBytes = std::size_t{1} << 20;
// WM_COPYDATA's dwData for a hand-over: other data sent to the window is ignored.
inline constexpr ULONG_PTR kHandOverMagic = 0x4B43484F; // "KCHO"
[[nodiscard]] std::string encode_hand_over(const LaunchHandOver& hand_over);
[[nodiscard]] std::optional<LaunchHandOver> decode_hand_over(std::string_view data);

class SingleInstance {
public:
    SingleInstance() = default;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    enum class Role { first, handed_over, failed };

    // Takes the named mutex ("Local\\" + name: one per user session). When another instance
    // holds it, sends it this launch's hand-over (retrying for up to five seconds while its
    // window is not there yet, as when two launches race) and answers handed_over; the caller
    // then ends the process. When no instance takes the hand-over in that time the answer is
    // handed_over all the same: the launch ends quietly rather than start a second instance
    // beside one that may merely be slow. When the running instance ended meanwhile, this
    // launch becomes the first. Otherwise creates the hand-off window (message-only, class and
    // title `name`) on the calling (UI) thread, whose later messages call
    // `on_second_instance` on that thread, and answers first. failed: the mutex or the window
    // could not be created. `name` is the application identifier. Call once.
    [[nodiscard]] Role claim(HINSTANCE instance, std::wstring_view name,
                             const LaunchHandOver& this_launch,
                             std::function<void(LaunchHandOver)> on_second_instance);

private:
    static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);

    UniqueHandle mutex_;
    HWND hwnd_ = nullptr;
    HINSTANCE instance_ = nullptr;
    std::wstring class_name_;
    std::function<void(LaunchHandOver)> on_second_instance_;
};

// This process's arguments as UTF-8 (from the wide command line; argument 0 is the program)
// and its working directory.
[[nodiscard]] LaunchHandOver current_launch();

} // namespace kestrin::win32
