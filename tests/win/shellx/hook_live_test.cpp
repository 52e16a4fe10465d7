// The real keyboard hook and paste worker, driven by synthetic key presses into a window that
// looks like an Explorer folder view ("CabinetWClass" > "SHELLDLL_DefView" > focused view).
// The Shell cannot name that window's folder, so every Ctrl+V that the hook takes is declined
// by the worker and comes back marked: the window must then see only the marked V.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "clipboard_writer.hpp"
#include "shellx/takeover.hpp"

namespace kestrin::win32 {
namespace {

struct KeySeen {
    UINT message;
    WPARAM vk;
    bool marked;
};

bool is_up(UINT message) {
    return message == WM_KEYUP || message == WM_SYSKEYUP;
}
bool is_down(UINT message) {
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
}

HWND make_window(const wchar_t* class_name, HWND parent) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name;
    RegisterClassW(&window_class);
    const DWORD style = parent != nullptr ? (WS_CHILD | WS_VISIBLE) : WS_OVERLAPPEDWINDOW;
    return CreateWindowExW(0, class_name, L"", style, 0, 0, 400, 300, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

struct Key {
    WORD vk;
    bool up;
};

void press(const std::vector<Key>& keys) {
    std::vector<INPUT> inputs;
    for (const Key& key : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key.vk;
        input.ki.dwFlags = key.up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    }
    ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)),
              inputs.size());
}

// Ctrl (and another modifier) held around V.
std::vector<Key> chord(std::vector<WORD> modifiers) {
    std::vector<Key> keys;
    for (WORD vk : modifiers) {
        keys.push_back({vk, false});
    }
    keys.push_back({0x56, false});
    keys.push_back({0x56, true});
    std::reverse(modifiers.begin(), modifiers.end());
    for (WORD vk : modifiers) {
        keys.push_back({vk, true});
    }
    return keys;
}

class LiveKeyboardHook : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TAKEOVER_ENABLED = true;
        start_paste_takeover([](std::string) { return false; });
    }

    void SetUp() override {
        ASSERT_TRUE(testing::put_files({L"C:\\data\\a.txt"}, 2U));
        top = make_window(L"CabinetWClass", nullptr);
        ASSERT_NE(top, nullptr);
        HWND view_parent = make_window(L"SHELLDLL_DefView", top);
        view = make_window(L"DirectUIHWND", view_parent);
        address_bar = make_window(L"Edit", top);
        ASSERT_NE(view, nullptr);
        ASSERT_NE(address_bar, nullptr);
        ShowWindow(top, SW_SHOW);
        ASSERT_TRUE(bring_forward(top, view)) << "the folder window never came to the front";
    }
    void TearDown() override {
        press({{VK_CONTROL, true}, {VK_SHIFT, true}, {VK_MENU, true}, {0x56, true}});
        if (top != nullptr) {
            DestroyWindow(top);
        }
    }

    // Pumps this thread's messages, recording key messages, until done() holds; false when the
    // bound passes first.
    bool pump_until(const std::function<bool()>& done, DWORD bound_ms = 20000) {
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (is_down(message.message) || is_up(message.message)) {
                    seen.push_back({message.message, message.wParam,
                                    GetMessageExtraInfo() == static_cast<LPARAM>(PASTE_MARKER)});
                }
                DispatchMessageW(&message);
            }
            if (done()) {
                return true;
            }
            if (GetTickCount64() - start > bound_ms) {
                return false;
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }

    // Brings the window forward with the focus on `focus`, and waits (bounded) until the
    // system says so: the hook looks at the foreground window and its focus.
    bool bring_forward(HWND window, HWND focus) {
        SetForegroundWindow(window);
        SetFocus(focus);
        return pump_until([&] { return GetForegroundWindow() == window && GetFocus() == focus; });
    }

    bool saw(WPARAM vk, bool up, bool marked) const {
        return std::any_of(seen.begin(), seen.end(), [&](const KeySeen& key) {
            return key.vk == vk && is_up(key.message) == up && key.marked == marked;
        });
    }

    // Presses the keys and waits until the window has their key-ups, or, for a paste the hook
    // took, the marked V key-up of the re-sent paste.
    void run(const std::vector<Key>& keys, bool expect_taken) {
        seen.clear();
        press(keys);
        const bool settled = pump_until([&] {
            for (const Key& key : keys) {
                if (key.up && !(key.vk == 0x56 && expect_taken) && !saw(key.vk, true, false)) {
                    return false;
                }
            }
            if (expect_taken) {
                if (!saw(0x56, true, true)) {
                    return false;
                }
                if (saw(VK_CONTROL, false, true) && !saw(VK_CONTROL, true, true)) {
                    return false;
                }
            }
            return true;
        });
        ASSERT_TRUE(settled) << "the window did not receive the expected keys";
    }

    void expect_taken_and_resent() const {
        EXPECT_FALSE(saw(0x56, false, false)) << "the user's V reached the window";
        EXPECT_FALSE(saw(0x56, true, false)) << "the user's V key-up reached the window";
        EXPECT_TRUE(saw(0x56, false, true)) << "no re-sent V";
        EXPECT_TRUE(saw(VK_CONTROL, false, false)) << "Ctrl must always reach Windows";
        EXPECT_TRUE(saw(VK_CONTROL, true, false)) << "Ctrl must always reach Windows";
    }

    void expect_passed() const {
        EXPECT_TRUE(saw(0x56, false, false)) << "V was swallowed";
        EXPECT_TRUE(saw(0x56, true, false));
        EXPECT_FALSE(std::any_of(seen.begin(), seen.end(), [](const KeySeen& k) {
            return k.marked;
        })) << "a paste was re-sent";
    }

    // The hook thread starts on its own; until its hook is in place Ctrl+V simply reaches the
    // window. Waits for the first Ctrl+V that comes back marked.
    void wait_for_hook() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            seen.clear();
            press(chord({VK_CONTROL}));
            ASSERT_TRUE(
                pump_until([&] { return saw(0x56, true, false) || saw(0x56, true, true); }));
            if (saw(0x56, true, true)) {
                // Let the rest of the re-sent paste arrive before the next case.
                ASSERT_TRUE(pump_until([&] {
                    return saw(VK_CONTROL, true, false) &&
                           (!saw(VK_CONTROL, false, true) || saw(VK_CONTROL, true, true));
                }));
                return;
            }
        }
        FAIL() << "the keyboard hook never took a Ctrl+V";
    }

    HWND top = nullptr;
    HWND view = nullptr;
    HWND address_bar = nullptr;
    std::vector<KeySeen> seen;
};

TEST_F(LiveKeyboardHook, TakesCtrlVOnlyAndResendsItMarked) {
    wait_for_hook();
    if (HasFatalFailure()) {
        return;
    }
    const struct {
        const char* name;
        std::vector<Key> keys;
        bool taken;
    } cases[] = {
        {"ctrl+v", chord({VK_CONTROL}), true},
        {"plain v right after a taken paste", chord({}), false},
        {"ctrl+shift+v", chord({VK_CONTROL, VK_SHIFT}), false},
        {"ctrl+alt+v", chord({VK_CONTROL, VK_MENU}), false},
        {"ctrl+v again", chord({VK_CONTROL}), true},
        {"held ctrl+v (auto-repeat)",
         {{VK_CONTROL, false},
          {0x56, false},
          {0x56, false},
          {0x56, false},
          {0x56, true},
          {VK_CONTROL, true}},
         true},
        {"plain v after the held paste", chord({}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.keys, c.taken);
        if (c.taken) {
            expect_taken_and_resent();
        } else {
            expect_passed();
        }
    }
}

TEST_F(LiveKeyboardHook, LeavesCtrlVToWindowsWhenTheTakeoverCannotApply) {
    wait_for_hook();
    if (HasFatalFailure()) {
        return;
    }
    {
        SCOPED_TRACE("takeover off");
        TAKEOVER_ENABLED = false;
        run(chord({VK_CONTROL}), false);
        TAKEOVER_ENABLED = true;
        expect_passed();
    }
    {
        SCOPED_TRACE("takeover back on, no restart");
        run(chord({VK_CONTROL}), true);
        expect_taken_and_resent();
    }
    {
        SCOPED_TRACE("focus in the address bar");
        ASSERT_TRUE(bring_forward(top, address_bar));
        run(chord({VK_CONTROL}), false);
        expect_passed();
        ASSERT_TRUE(bring_forward(top, view));
    }
    {
        SCOPED_TRACE("a folder view inside another program's window");
        HWND other = make_window(L"NotExplorerWindow", nullptr);
        ASSERT_NE(other, nullptr);
        HWND other_view = make_window(L"DirectUIHWND", make_window(L"SHELLDLL_DefView", other));
        ShowWindow(other, SW_SHOW);
        ASSERT_TRUE(bring_forward(other, other_view)) << "the other window never came forward";
        run(chord({VK_CONTROL}), false);
        expect_passed();
        DestroyWindow(other);
        // Back in the folder view, so that only the clipboard's content differs below.
        ASSERT_TRUE(bring_forward(top, view)) << "the folder window never came back";
    }
    {
        SCOPED_TRACE("text on the clipboard");
        ASSERT_TRUE(testing::put_text(L"some text"));
        run(chord({VK_CONTROL}), false);
        expect_passed();
    }
}

} // namespace
} // namespace kestrin::win32
