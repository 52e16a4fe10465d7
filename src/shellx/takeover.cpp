/*
 * Connects the Ctrl+V takeover to Windows. On its own thread, a low-level keyboard hook runs
 * decide_key_event against SystemHookQueries. When a Ctrl+V is taken, the hook sends the
 * foreground window over the channel in PASTE_REQUESTS to the paste worker thread. The worker runs
 * handle_paste_request with SystemPasteSteps and, on any refusal, sends a marked Ctrl+V through
 * SendInput. SWALLOW_V_UP carries state from one hook call to the next, so that the user's own
 * key-up and auto-repeat after a taken key-down also stay away from Explorer. Until
 * start_paste_takeover stores a sender, queue_paste answers false and every key passes.
 */
#include "shellx/takeover.hpp"

#include <objbase.h>

#include <cstdlib>
#include <thread>

#include "shellx/explorer_folder.hpp"
#include "shellx/win_text.hpp"
#include "shellx/write_probe.hpp"

namespace kestrin::win32 {

PasteRequests PASTE_REQUESTS;
std::atomic<bool> SWALLOW_V_UP{false};

namespace {

bool is_key_down(int virtual_key) {
    // The high bit means the key is down now; the low bit (pressed since the last call) is
    // ignored.
    return (GetAsyncKeyState(virtual_key) & 0x8000) != 0;
}

// The hook's questions answered by Windows and the process-wide state.
class SystemHookQueries final : public HookQueries {
public:
    bool takeover_enabled() override { return TAKEOVER_ENABLED.load(); }
    bool key_down(int virtual_key) override { return is_key_down(virtual_key); }
    bool clipboard_has_files() override { return IsClipboardFormatAvailable(CF_HDROP) != FALSE; }
    std::pair<bool, HWND> view_focused() override { return explorer_view_focused(); }
    bool queue_paste(HWND window) override {
        // The lock keeps the send from overlapping the sender's one-time storage in
        // start_paste_takeover.
        std::lock_guard guard(PASTE_REQUESTS.lock);
        return PASTE_REQUESTS.sender && PASTE_REQUESTS.sender->send(window);
    }
};

class SystemPasteSteps final : public PasteSteps {
public:
    std::optional<std::string> find_folder(HWND window) override {
        return find_explorer_folder(window);
    }
    bool is_directory(const std::string& path) override { return is_existing_directory(path); }
    bool can_write(const std::string& path) override { return can_write_folder(path); }
    void reinject() override { reinject_paste(); }
};

bool is_explorer_class(const std::string& name) {
    // Progman and WorkerW are the desktop's windows; CabinetWClass and ExploreWClass are Explorer
    // folder windows.
    return name == "Progman" || name == "WorkerW" || name == "CabinetWClass" ||
           name == "ExploreWClass";
}

INPUT key_input(WORD virtual_key, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.wScan = 0;
    input.ki.dwFlags = flags;
    input.ki.time = 0;
    // The marker lets decide_key_event recognise these events as its own re-sent paste and pass
    // them.
    input.ki.dwExtraInfo = static_cast<ULONG_PTR>(PASTE_MARKER);
    return input;
}

} // namespace

// For a taken paste, the user's V key-down is queued and swallowed, and the flag is set.
// Auto-repeat key-downs are then swallowed by the flag. The user's key-up clears the flag and is
// swallowed. The worker's marked Ctrl+V passes at every step and leaves the flag alone.
HookAnswer decide_key_event(const KeyEvent& event, HookQueries& queries,
                            std::atomic<bool>& swallow_v_up) {
    if (event.code != HC_ACTION || event.vk_code != kVirtualKeyV) {
        return HookAnswer::pass;
    }
    // Our own re-sent keys pass, and their key-up leaves the flag to the user's own V key-up.
    if (event.extra_info == static_cast<ULONG_PTR>(PASTE_MARKER)) {
        return HookAnswer::pass;
    }
    if (event.message == WM_KEYUP || event.message == WM_SYSKEYUP) {
        // exchange reads and clears at once, so exactly one key-up is swallowed per taken paste.
        return swallow_v_up.exchange(false) ? HookAnswer::swallow : HookAnswer::pass;
    }
    if (event.message != WM_KEYDOWN) {
        return HookAnswer::pass;
    }
    if (swallow_v_up.load()) {
        return HookAnswer::swallow;
    }
    // Ctrl must be held; Alt, Shift or either Windows key held as well makes it another shortcut,
    // which passes.
    if (!queries.takeover_enabled() || !queries.key_down(VK_CONTROL)) {
        return HookAnswer::pass;
    }
    for (const int other : {VK_MENU, VK_SHIFT, VK_LWIN, VK_RWIN}) {
        if (queries.key_down(other)) {
            return HookAnswer::pass;
        }
    }
    if (!queries.clipboard_has_files()) {
        return HookAnswer::pass;
    }
    const auto [focused, window] = queries.view_focused();
    // A failed send lets the key through, so Explorer still pastes.
    if (!focused || !queries.queue_paste(window)) {
        return HookAnswer::pass;
    }
    (void)swallow_v_up.exchange(true);
    return HookAnswer::swallow;
}

LRESULT CALLBACK keyboard_hook(int code, WPARAM message, LPARAM data) {
    KeyEvent event;
    event.code = code;
    event.message = message;
    // For codes other than HC_ACTION, vk_code stays 0, so the decision is always pass.
    if (code == HC_ACTION && data != 0) {
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        event.vk_code = key->vkCode;
        event.extra_info = key->dwExtraInfo;
    }
    SystemHookQueries queries;
    if (decide_key_event(event, queries, SWALLOW_V_UP) == HookAnswer::swallow) {
        // A nonzero answer keeps the event from later hooks and from the focused window.
        return 1;
    }
    return CallNextHookEx(nullptr, code, message, data);
}

void keyboard_hook_thread() {
    // Thread id 0 makes the hook global; Windows calls it on this thread, which is why the message
    // loop below must keep running.
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook, GetModuleHandleW(nullptr), 0);
    if (hook == nullptr) {
        return;
    }
    // The loop only lets Windows call the hook on this thread; nothing is dispatched.
    MSG message;
    // GetMessageW answers 0 on WM_QUIT and -1 on error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    }
    // Only reached when the loop fails: a hook without a thread to run it would stall every
    // key press until Windows gives up on it.
    UnhookWindowsHookEx(hook);
}

std::pair<bool, HWND> explorer_view_focused() {
    HWND foreground = GetForegroundWindow();
    if (foreground == nullptr) {
        return {false, nullptr};
    }
    if (!is_explorer_class(window_class_name(foreground))) {
        return {false, foreground};
    }
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(foreground, nullptr), &info)) {
        return {false, foreground};
    }
    // While a menu is open, Ctrl+V belongs to the menu, not to the folder.
    if (info.hwndFocus == nullptr || (info.flags & GUI_INMENUMODE) != 0) {
        return {false, foreground};
    }
    // Only a focus inside the folder view itself counts, not the address bar or search box.
    HWND parent = GetParent(info.hwndFocus);
    if (parent == nullptr || window_class_name(parent) != "SHELLDLL_DefView") {
        return {false, foreground};
    }
    return {true, foreground};
}

PasteSteps& system_paste_steps() {
    // A function-local static is built once, on first use, and its initialisation is thread-safe.
    static SystemPasteSteps steps;
    return steps;
}

void handle_paste_request(HWND window, const PasteCallback& callback, PasteSteps& steps) {
    const std::optional<std::string> folder = steps.find_folder(window);
    bool taken = false;
    if (folder && steps.is_directory(*folder) && steps.can_write(*folder)) {
        try {
            // An empty callback counts as declined.
            taken = callback && callback(*folder);
        } catch (...) {
            // A handler that fails leaves the paste to Windows rather than losing it.
            taken = false;
        }
    }
    if (!taken) {
        steps.reinject();
    }
}

void paste_worker(PasteReceiver receiver, PasteCallback callback) {
    paste_worker(std::move(receiver), std::move(callback), system_paste_steps());
}

void paste_worker(PasteReceiver receiver, PasteCallback callback, PasteSteps& steps) {
    // The Shell's window list needs an apartment; this thread never leaves it.
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // An empty answer from receive ends the loop and the thread.
    while (const std::optional<HWND> window = receiver.receive()) {
        handle_paste_request(*window, callback, steps);
    }
}

// With Ctrl still held by the user, two events are sent (V down, V up) and the user's Ctrl is not
// released; otherwise four, with a Ctrl press before and a Ctrl release after.
std::vector<INPUT> paste_keystrokes(bool ctrl_down) {
    std::vector<INPUT> inputs;
    if (!ctrl_down) {
        inputs.push_back(key_input(VK_CONTROL, 0));
    }
    inputs.push_back(key_input(static_cast<WORD>(kVirtualKeyV), 0));
    inputs.push_back(key_input(static_cast<WORD>(kVirtualKeyV), KEYEVENTF_KEYUP));
    if (!ctrl_down) {
        inputs.push_back(key_input(VK_CONTROL, KEYEVENTF_KEYUP));
    }
    return inputs;
}

void reinject_paste() {
    // Ctrl is read at send time, not at the original key press.
    std::vector<INPUT> inputs = paste_keystrokes(is_key_down(VK_CONTROL));
    (void)SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void start_paste_takeover(PasteCallback callback) {
    auto [sender, receiver] = make_channel<HWND>();
    {
        std::lock_guard guard(PASTE_REQUESTS.lock);
        // A second call keeps the first sender, and the new one is dropped.
        if (!PASTE_REQUESTS.sender) {
            PASTE_REQUESTS.sender.emplace(std::move(sender));
        }
    }
    try {
        // The lambda is mutable so that receiver and callback can be moved on into paste_worker.
        std::thread([receiver = std::move(receiver), callback = std::move(callback)]() mutable {
            paste_worker(std::move(receiver), std::move(callback));
        }).detach();
        std::thread(keyboard_hook_thread).detach();
    } catch (...) {
        // Without its threads the program cannot keep its promise to take Ctrl+V.
        std::abort();
    }
}

} // namespace kestrin::win32
