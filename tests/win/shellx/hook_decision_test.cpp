// The keyboard hook's decision for each key event, driven by stand-in answers to its queries.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shellx/takeover.hpp"

namespace kestrin::win32 {
namespace {

// Turns a plain number into a window handle that the tests only compare, so no real window has to
// exist.
HWND fake_window(std::uintptr_t value) {
    return reinterpret_cast<HWND>(value);
}

// Each query answers from a public field. The defaults are the one situation in which Ctrl+V is
// taken: takeover on, only Ctrl held, files on the clipboard, a folder view focused and a working
// queue. Each case changes one field through its setup.
class ScriptedQueries final : public HookQueries {
public:
    bool enabled = true;
    // key_down is true only for keys in this set, so by default Ctrl is held and Shift, Alt and
    // both Win keys are up.
    std::set<int> keys_down{VK_CONTROL};
    bool has_files = true;
    bool focused = true;
    bool queue_works = true;
    // Holds every window handed to queue_paste, in order, so a test can count how many pastes were
    // started.
    std::vector<HWND> queued;

    bool takeover_enabled() override { return enabled; }
    bool key_down(int virtual_key) override { return keys_down.count(virtual_key) != 0; }
    bool clipboard_has_files() override { return has_files; }
    // The focused flag varies by case, but the window is always 0x1234. Any queued paste must name
    // that handle.
    std::pair<bool, HWND> view_focused() override { return {focused, fake_window(0x1234)}; }
    bool queue_paste(HWND window) override {
        // With the queue failing, nothing is recorded. The "worker gone" case expects the key to
        // pass and the flag to stay false.
        if (!queue_works) {
            return false;
        }
        queued.push_back(window);
        return true;
    }
};

// The extra-info value that marks keys sent by paste_keystrokes. The hook lets marked events
// through without starting a paste.
constexpr ULONG_PTR kMarked = PASTE_MARKER;

// flag_before and flag_after are the shared taken-paste flag around one decide_key_event call.
// queued says whether that call handed a window to queue_paste.
struct Case {
    const char* name;
    KeyEvent event;
    bool flag_before;
    void (*setup)(ScriptedQueries&);
    HookAnswer answer;
    bool flag_after;
    bool queued;
};

// Leaves the queries at the baseline, where Ctrl+V in a folder view is taken.
void no_change(ScriptedQueries&) {}

// 0x56 is V and 0x43 is C. A code of 1 instead of HC_ACTION stands for an event the hook must not
// judge. A true flag_before stands for a V down that the hook has already taken.
TEST(KeyboardHookDecision, DecidesEachEventByItsRules) {
    constexpr HookAnswer pass = HookAnswer::pass;
    constexpr HookAnswer swallow = HookAnswer::swallow;
    const Case cases[] = {
        {"ctrl+v in a folder view is taken",
         {HC_ACTION, WM_KEYDOWN, 0x56, 0},
         false,
         no_change,
         swallow,
         true,
         true},
        {"not an action code", {1, WM_KEYDOWN, 0x56, 0}, false, no_change, pass, false, false},
        {"another key with ctrl",
         {HC_ACTION, WM_KEYDOWN, 0x43, 0},
         false,
         no_change,
         pass,
         false,
         false},
        {"ctrl+shift+v",
         {HC_ACTION, WM_KEYDOWN, 0x56, 0},
         false,
         [](ScriptedQueries& q) { q.keys_down.insert(VK_SHIFT); },
         pass,
         false,
         false},
        {"ctrl+alt+v (also AltGr+v)",
         {HC_ACTION, WM_KEYDOWN, 0x56, 0},
         false,
         [](ScriptedQueries& q) { q.keys_down.insert(VK_MENU); },
         pass,
         false,
         false},
        {"left win+ctrl+v",
         {HC_ACTION, WM_KEYDOWN, 0x56, 0},
         false,
         [](ScriptedQueries& q) { q.keys_down.insert(VK_LWIN); },
         pass,
         false,
         false},
        {"right win+ctrl+v",
         {HC_ACTION, WM_KEYDOWN, 0x56, 0},
         false,
         [](ScriptedQueries& q) { q.keys_down.insert(VK_RWIN); },
         pass,
         false,
         false},
        {"plain v",
         {HC_ACTION, WM_KEYDOWN, 0x56, 0},
         false,
         [](ScriptedQueries& q) { q.keys_down.clear(); },
         pass,
         false,
         false},
        {"takeover off",
         {HC_ACTION, WM_KEYDOWN, 0x56, 0},
         false,
         [](ScriptedQueries& q) { q.enabled = false; },
         pass,
         false,
         false},
        {"text on the clipboard, no files",
         {HC_ACTION, WM_KEYDOWN, 0x56, 0},
         false,
         [](ScriptedQueries& q) { q.has_files = false; },
         pass,
         false,
         false},
        {"focus in the address bar",
         {HC_ACTION, WM_KEYDOWN, 0x56, 0},
         false,
         [](ScriptedQueries& q) { q.focused = false; },
         pass,
         false,
         false},
        {"worker gone or channel not set",
         {HC_ACTION, WM_KEYDOWN, 0x56, 0},
         false,
         [](ScriptedQueries& q) { q.queue_works = false; },
         pass,
         false,
         false},
        {"system key-down",
         {HC_ACTION, WM_SYSKEYDOWN, 0x56, 0},
         false,
         no_change,
         pass,
         false,
         false},
        {"our own re-sent ctrl+v",
         {HC_ACTION, WM_KEYDOWN, 0x56, kMarked},
         false,
         no_change,
         pass,
         false,
         false},
        {"v up after a taken paste",
         {HC_ACTION, WM_KEYUP, 0x56, 0},
         true,
         no_change,
         swallow,
         false,
         false},
        {"system v up after a taken paste",
         {HC_ACTION, WM_SYSKEYUP, 0x56, 0},
         true,
         no_change,
         swallow,
         false,
         false},
        {"ordinary v up", {HC_ACTION, WM_KEYUP, 0x56, 0}, false, no_change, pass, false, false},
        {"marked v down while a paste is taken",
         {HC_ACTION, WM_KEYDOWN, 0x56, kMarked},
         true,
         no_change,
         pass,
         true,
         false},
        {"marked v up keeps the flag for the user's own",
         {HC_ACTION, WM_KEYUP, 0x56, kMarked},
         true,
         no_change,
         pass,
         true,
         false},
        {"auto-repeat v down, whatever else holds",
         {HC_ACTION, WM_KEYDOWN, 0x56, 0},
         true,
         [](ScriptedQueries& q) {
             // Every condition for a new paste fails here. The event is still swallowed only
             // because the flag is set, and nothing is queued, so a held V never starts a second
             // paste.
             q.enabled = false;
             q.keys_down.clear();
             q.has_files = false;
         },
         swallow,
         true,
         false},
        {"ctrl key events always pass",
         {HC_ACTION, WM_KEYDOWN, VK_LCONTROL, 0},
         true,
         no_change,
         pass,
         true,
         false},
    };
    // Each case gets fresh queries and its own flag, so no queued window or flag value carries
    // over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedQueries queries;
        c.setup(queries);
        std::atomic<bool> flag{c.flag_before};
        EXPECT_EQ(decide_key_event(c.event, queries, flag), c.answer);
        EXPECT_EQ(flag.load(), c.flag_after);
        EXPECT_EQ(!queries.queued.empty(), c.queued);
        // For the one case that queues, check that the window queued is the one view_focused
        // reported.
        if (c.queued) {
            EXPECT_EQ(queries.queued.front(), fake_window(0x1234));
        }
    }
}

// One event of a sequence, with the answer the hook must give to it.
struct Step {
    KeyEvent event;
    HookAnswer answer;
};

// The same queries and flag serve every step, so each decision sees the state left by the steps
// before it. A failure is traced to the event's index.
void run_sequence(const std::vector<Step>& steps, ScriptedQueries& queries,
                  std::atomic<bool>& flag) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_EQ(decide_key_event(steps[i].event, queries, flag), steps[i].answer);
    }
}

// The first down queues the paste and sets the flag. The repeats are swallowed without queuing.
// The first up is swallowed and clears the flag, so the stray second up passes.
TEST(KeyboardHookDecision, HeldCtrlVStartsOnePasteAndItsKeyUpClearsTheFlag) {
    ScriptedQueries queries;
    std::atomic<bool> flag{false};
    const KeyEvent down{HC_ACTION, WM_KEYDOWN, 0x56, 0};
    const KeyEvent up{HC_ACTION, WM_KEYUP, 0x56, 0};
    run_sequence({{down, HookAnswer::swallow},
                  {down, HookAnswer::swallow},
                  {down, HookAnswer::swallow},
                  {up, HookAnswer::swallow},
                  {up, HookAnswer::pass}},
                 queries, flag);
    EXPECT_EQ(queries.queued, std::vector<HWND>{fake_window(0x1234)});
    EXPECT_FALSE(flag.load());
}

// While the flag is set, the marked re-sent V passes both ways and leaves the flag alone. Only the
// user's own key-up clears it. The next Ctrl+V is then taken and queued again, giving two entries.
TEST(KeyboardHookDecision, ResentKeysPassBeforeTheUsersOwnKeyUp) {
    ScriptedQueries queries;
    std::atomic<bool> flag{false};
    run_sequence({{{HC_ACTION, WM_KEYDOWN, 0x56, 0}, HookAnswer::swallow},
                  {{HC_ACTION, WM_KEYDOWN, 0x56, kMarked}, HookAnswer::pass},
                  {{HC_ACTION, WM_KEYUP, 0x56, kMarked}, HookAnswer::pass},
                  {{HC_ACTION, WM_KEYUP, 0x56, 0}, HookAnswer::swallow},
                  // The next V is the user's again.
                  {{HC_ACTION, WM_KEYDOWN, 0x56, 0}, HookAnswer::swallow}},
                 queries, flag);
    EXPECT_EQ(queries.queued, (std::vector<HWND>{fake_window(0x1234), fake_window(0x1234)}));
}

// Starting with the flag set, as if a taken paste's key-up never arrived, a plain V down is
// swallowed and so is its up, which clears the flag. After that, V passes normally.
TEST(KeyboardHookDecision, LostKeyUpCostsTheNextVKeyStrokeOnly) {
    ScriptedQueries queries;
    queries.keys_down.clear(); // plain typing, no Ctrl
    std::atomic<bool> flag{true};
    run_sequence({{{HC_ACTION, WM_KEYDOWN, 0x56, 0}, HookAnswer::swallow},
                  {{HC_ACTION, WM_KEYUP, 0x56, 0}, HookAnswer::swallow},
                  {{HC_ACTION, WM_KEYDOWN, 0x56, 0}, HookAnswer::pass},
                  {{HC_ACTION, WM_KEYUP, 0x56, 0}, HookAnswer::pass}},
                 queries, flag);
    EXPECT_TRUE(queries.queued.empty());
}

struct KeyRecord {
    WORD vk;
    DWORD flags;
    // The defaulted comparison matches on both vk and flags, so order and key-up bits must agree.
    bool operator==(const KeyRecord&) const = default;
};

// When Ctrl is already held, the re-sent paste is V down and up only. Otherwise it is wrapped in
// its own Ctrl down and Ctrl up, released in reverse order.
TEST(ResentPaste, WrapsVInItsOwnCtrlOnlyWhenCtrlIsUp) {
    const struct {
        bool ctrl_down;
        std::vector<KeyRecord> keys;
    } cases[] = {
        {true, {{0x56, 0}, {0x56, KEYEVENTF_KEYUP}}},
        {false,
         {{VK_CONTROL, 0}, {0x56, 0}, {0x56, KEYEVENTF_KEYUP}, {VK_CONTROL, KEYEVENTF_KEYUP}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ctrl_down ? "ctrl held" : "ctrl released");
        const std::vector<INPUT> inputs = paste_keystrokes(c.ctrl_down);
        std::vector<KeyRecord> keys;
        // Every input must be a keyboard event with no scan code and no timestamp, and must carry
        // PASTE_MARKER, so that the hook passes it instead of taking it again.
        for (const INPUT& input : inputs) {
            EXPECT_EQ(input.type, static_cast<DWORD>(INPUT_KEYBOARD));
            EXPECT_EQ(input.ki.wScan, 0);
            EXPECT_EQ(input.ki.time, 0U);
            EXPECT_EQ(input.ki.dwExtraInfo, static_cast<ULONG_PTR>(PASTE_MARKER));
            keys.push_back({input.ki.wVk, input.ki.dwFlags});
        }
        EXPECT_EQ(keys, c.keys);
    }
}

} // namespace
} // namespace kestrin::win32
