#pragma once
// One instance per user session: a named mutex and a hidden message window, both named after
// the application identifier. A later launch finds the running instance's window, sends it
// its whole argument list (program path first) and working directory with WM_COPYDATA, and
// ends without a window or tray icon of its own. An instance that has begun to quit takes no
// more hand-overs (what it took would die with it): the later launch then waits for it to end
// and becomes the first instance itself, with its own arguments.
#include <windows.h>

#include <cstddef>
#include <cstdint>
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
// The hand-off window's answers: taken (TRUE), refused as unreadable (FALSE), or refused
// because this instance is quitting.
inline constexpr LRESULT kHandOverTaken = TRUE;
inline constexpr LRESULT kHandOverRefused = FALSE;
inline constexpr LRESULT kHandOverQuitting = 2;
[[nodiscard]] std::string encode_hand_over(const LaunchHandOver& hand_over);
[[nodiscard]] std::optional<LaunchHandOver> decode_hand_over(std::string_view data);

// What creating the named mutex says about other instances. `got_handle`: CreateMutexW gave a
// handle; `error`: GetLastError() right after it. Access denied counts as another instance:
// an instance running elevated (or as another security context of the same session) keeps a
// normal launch from opening its mutex, and that launch must hand over, not fail.
enum class MutexClaim : std::uint8_t { created, exists, failed };
[[nodiscard]] MutexClaim mutex_claim(bool got_handle, DWORD error) noexcept;

// How long a later launch waits for the running instance to take its hand-over once its
// window is found: as long as that instance lives (its UI thread may be busy with a slow start
// or a probe of an unreachable share), up to this generous bound. The same bound holds for the
// wait for a quitting instance to end.
inline constexpr DWORD kHandOverAnswerMs = 180000;

class SingleInstance {
public:
    SingleInstance() = default;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    enum class Role { first, handed_over, not_taken, failed };

    // Takes the named mutex ("Local\\" + name: one per user session). When another instance
    // holds it (or keeps this launch from opening it), looks for its window for up to five
    // seconds (as when two launches race), sends it this launch's hand-over and waits until
    // that instance has taken it, for as long as it lives and at most `answer_bound_ms`:
    // handed_over, and the caller ends the process. not_taken, with failure() saying why, when
    // no window turned up, or the running instance ended, refused the hand-over or did not
    // answer within the bound: the arguments are lost, and the caller says so and ends with
    // an error. When the running instance ended before its window took the message, or
    // answered that it is quitting and then ended (waited for up to `answer_bound_ms`), this
    // launch becomes the first. Otherwise creates the hand-off window (message-only, class
    // and title `name`, open to hand-overs from launches of a lower integrity level) on the
    // calling (UI) thread, whose later messages call `on_second_instance` on that thread, and
    // answers first. failed: the mutex or the window could not be created. `name` is the
    // application identifier. Call once.
    [[nodiscard]] Role claim(HINSTANCE instance, std::wstring_view name,
                             const LaunchHandOver& this_launch,
                             std::function<void(LaunchHandOver)> on_second_instance,
                             DWORD answer_bound_ms = kHandOverAnswerMs);

    // Why the hand-over was not taken (not_taken), in words for the standard error stream.
    [[nodiscard]] const std::string& failure() const noexcept { return failure_; }

    // Asked on the UI thread before each hand-over is taken: once it answers true (this
    // instance has begun to quit), hand-overs are refused with kHandOverQuitting and
    // `on_second_instance` is not called. Set it before claim().
    void refuse_hand_overs_when(std::function<bool()> quitting) { quitting_ = std::move(quitting); }

private:
    static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);

    UniqueHandle mutex_;
    HWND hwnd_ = nullptr;
    HINSTANCE instance_ = nullptr;
    std::wstring class_name_;
    std::function<void(LaunchHandOver)> on_second_instance_;
    std::function<bool()> quitting_;
    std::string failure_;
};

// This process's arguments as UTF-8 (from the wide command line; argument 0 is the program)
// and its working directory.
[[nodiscard]] LaunchHandOver current_launch();

} // namespace kestrin::win32
