#pragma once
// The Ctrl+V takeover: a low-level keyboard hook on a thread of its own decides, within the
// key event, whether a V key-down is a paste into an Explorer folder view or the desktop; if so
// it swallows the key and hands the foreground window to the paste worker. The paste worker (a
// thread in a single-threaded COM apartment) finds the window's folder, checks it and calls the
// application's paste handler. Whenever the worker or the handler declines, the Ctrl+V is sent
// back to Windows marked with PASTE_MARKER, so that the hook lets it through and Explorer
// performs its own paste.
//
// The decisions are split from the Windows queries they need (HookQueries, PasteSteps) so that
// they can be driven by stand-ins; keyboard_hook and paste_worker wire them to the system.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shellx/channel.hpp"
#include "shellx/takeover_flag.hpp"

namespace kestrin::win32 {

// Carried in the extra-information field of every key event that reinject_paste sends
// ("KCP1"). Key events that carry it pass the hook untouched.
inline constexpr std::uint32_t PASTE_MARKER = 0x4B435031;

// The V key.
inline constexpr DWORD kVirtualKeyV = 0x56;

// The paste handler: takes the folder of the Explorer window and answers true when the program
// took the paste, false when Windows is to paste instead (the clipboard held no files). It runs
// on the paste worker, so it must be safe to call off the user-interface thread.
using PasteCallback = std::function<bool(std::string folder)>;

using PasteSender = ChannelSender<HWND>;
using PasteReceiver = ChannelReceiver<HWND>;

// The sending end of the paste worker's channel, behind its lock. Stored once by
// start_paste_takeover and kept for the life of the process.
struct PasteRequests {
    std::mutex lock;
    std::optional<PasteSender> sender;
};
extern PasteRequests PASTE_REQUESTS;

// True from the moment the hook handed a Ctrl+V to the worker until the next unmarked V key-up
// reaches the hook (which it swallows). While true, unmarked V key-downs are swallowed too (the
// auto-repeat of a paste already taken).
extern std::atomic<bool> SWALLOW_V_UP;

// Starts the takeover, once per process, whatever the setting says (TAKEOVER_ENABLED gates each
// key press): creates the channel, stores its sender in PASTE_REQUESTS (a sender stored earlier
// stays), then starts the paste worker and the keyboard-hook thread, both detached for the life
// of the process. A thread that cannot be created stops the process.
void start_paste_takeover(PasteCallback callback);

// ---- the keyboard hook -------------------------------------------------------------------

// Installs keyboard_hook as a low-level keyboard hook and runs the message loop that lets
// Windows call it on this thread. Ends at once, silently, when the hook cannot be installed.
void keyboard_hook_thread();

// The low-level keyboard procedure: 1 swallows the event, anything else is the next hook's
// answer.
LRESULT CALLBACK keyboard_hook(int code, WPARAM message, LPARAM data);

// What the hook knows of one key event.
struct KeyEvent {
    int code = HC_ACTION;
    WPARAM message = WM_KEYDOWN;
    DWORD vk_code = 0;
    ULONG_PTR extra_info = 0;
};

// The questions the hook asks of Windows and of the program, in the order it asks them.
class HookQueries {
public:
    virtual ~HookQueries() = default;
    [[nodiscard]] virtual bool takeover_enabled() = 0;
    // Whether a key is down now (GetAsyncKeyState's high bit).
    [[nodiscard]] virtual bool key_down(int virtual_key) = 0;
    // Whether the clipboard holds a file list (CF_HDROP).
    [[nodiscard]] virtual bool clipboard_has_files() = 0;
    [[nodiscard]] virtual std::pair<bool, HWND> view_focused() = 0;
    // Hands the window to the paste worker; false when no channel is stored or the worker is
    // gone.
    [[nodiscard]] virtual bool queue_paste(HWND window) = 0;
};

enum class HookAnswer { pass, swallow };

// The hook's decision for one event; swallow_v_up is SWALLOW_V_UP for the real hook. Only V
// key-downs and V key-ups are ever swallowed; a Ctrl+V key-down is swallowed only once it has
// been queued for the worker.
[[nodiscard]] HookAnswer decide_key_event(const KeyEvent& event, HookQueries& queries,
                                          std::atomic<bool>& swallow_v_up);

// Whether the keyboard focus is in an Explorer folder view or on the desktop, and the
// foreground window that was examined (null when there is none).
[[nodiscard]] std::pair<bool, HWND> explorer_view_focused();

// ---- the paste worker --------------------------------------------------------------------

// What the worker does for one request, besides calling the paste handler.
class PasteSteps {
public:
    virtual ~PasteSteps() = default;
    [[nodiscard]] virtual std::optional<std::string> find_folder(HWND window) = 0;
    [[nodiscard]] virtual bool is_directory(const std::string& path) = 0;
    [[nodiscard]] virtual bool can_write(const std::string& path) = 0;
    virtual void reinject() = 0;
};

// The real steps: find_explorer_folder, is_existing_directory, can_write_folder and
// reinject_paste.
[[nodiscard]] PasteSteps& system_paste_steps();

// One request: the window's folder must be found, be an existing folder and be writable, and
// the handler must take it; any "no" sends the Ctrl+V back to Windows.
void handle_paste_request(HWND window, const PasteCallback& callback, PasteSteps& steps);

// The worker loop: enters a single-threaded COM apartment, then handles the requests one at a
// time in arrival order until the channel is closed.
void paste_worker(PasteReceiver receiver, PasteCallback callback);
void paste_worker(PasteReceiver receiver, PasteCallback callback, PasteSteps& steps);

// ---- the re-sent keystroke ---------------------------------------------------------------

// The key events of one marked Ctrl+V: V down and up, wrapped in Ctrl down and up when Ctrl is
// not held now.
[[nodiscard]] std::vector<INPUT> paste_keystrokes(bool ctrl_down);

// Sends one marked Ctrl+V to Windows in a single SendInput call.
void reinject_paste();

} // namespace kestrin::win32
