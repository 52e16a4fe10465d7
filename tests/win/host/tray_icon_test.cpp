// The tray icon with the program's five-entry menu: the check item, the icon's events, the
// real pop-up menu, re-adding after "TaskbarCreated", and removal.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/tray_icon.hpp"

namespace kestrin::win32 {
namespace {

std::vector<TrayMenuEntry> program_menu(bool takeover) {
    using Kind = TrayMenuEntry::Kind;
    return {
        {Kind::item, "open", "Open KESTRIN Copier", false},
        {Kind::item, "new", "New transfer\u2026", false},
        {Kind::check, "takeover", "Replace Windows copy (Ctrl+V)", takeover},
        {Kind::separator, "", "", false},
        {Kind::item, "quit", "Quit KESTRIN Copier", false},
    };
}

class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loop.create(GetModuleHandleW(nullptr)));
        TrayHandlers handlers;
        handlers.on_menu = [this](const std::string& id) {
            menu_calls.push_back(id);
            checked_in_handler = tray.checked("takeover");
        };
        handlers.on_icon = [this](TrayMouse event) { icon_events.push_back(event); };
        const std::optional<std::string> error =
            tray.create(loop, program_menu(true), "KESTRIN Copier", nullptr, std::move(handlers));
        ASSERT_FALSE(error.has_value()) << *error;
    }

    // What the notification area sends for an event on this icon (version 4 form).
    LRESULT notify(UINT event, UINT icon_id, WPARAM anchor = 0) {
        return SendMessageW(loop.window(), TrayIcon::kCallbackMessage, anchor,
                            MAKELPARAM(event, icon_id));
    }

    UiLoop loop;
    TrayIcon tray;
    std::vector<std::string> menu_calls;
    std::vector<TrayMouse> icon_events;
    std::optional<bool> checked_in_handler;
};

TEST_F(TrayIconTest, IsAddedAndReportsItsCheckItem) {
    EXPECT_TRUE(tray.added());
    EXPECT_EQ(tray.checked("takeover"), true);
    // Only the check item has a check state.
    EXPECT_EQ(tray.checked("open"), std::nullopt);
    EXPECT_EQ(tray.checked("quit"), std::nullopt);
    EXPECT_EQ(tray.checked(""), std::nullopt);
    EXPECT_EQ(tray.checked("missing"), std::nullopt);
}

TEST_F(TrayIconTest, ClickingTheCheckItemFlipsItBeforeTheHandlerRuns) {
    tray.simulate_menu("takeover");
    ASSERT_EQ(menu_calls, std::vector<std::string>{"takeover"});
    EXPECT_EQ(checked_in_handler, false);
    EXPECT_EQ(tray.checked("takeover"), false);
    tray.simulate_menu("takeover");
    EXPECT_EQ(checked_in_handler, true);
    EXPECT_EQ(tray.checked("takeover"), true);

    // Plain items only call the handler; an id that names no item does nothing.
    menu_calls.clear();
    tray.simulate_menu("open");
    tray.simulate_menu("quit");
    tray.simulate_menu("missing");
    tray.simulate_menu("");
    EXPECT_EQ(menu_calls, (std::vector<std::string>{"open", "quit"}));
    EXPECT_EQ(tray.checked("takeover"), true);
}

TEST_F(TrayIconTest, CheckStateAndTooltipCanBeSetFromOtherThreads) {
    std::thread([this] {
        tray.set_checked("takeover", false);
        tray.set_checked("open", true); // not a check item: ignored
        // Posted: returns although the UI thread is not pumping (it is waiting in join).
        tray.set_tooltip("KESTRIN Copier: 1 active, 50.0 MB/s");
    }).join();
    EXPECT_EQ(tray.checked("takeover"), false);
    EXPECT_EQ(tray.checked("open"), std::nullopt);
    ASSERT_TRUE(loop.post([this] { loop.quit(0); }));
    EXPECT_EQ(loop.run(), 0);
    EXPECT_TRUE(tray.added());
}

TEST_F(TrayIconTest, IconEventsReachTheHandlerAndOtherIconsAreIgnored) {
    const UINT id = tray.icon_id();
    const std::pair<UINT, TrayMouse> cases[] = {
        {WM_LBUTTONDOWN, TrayMouse::left_down},     {WM_LBUTTONUP, TrayMouse::left_up},
        {WM_LBUTTONDBLCLK, TrayMouse::left_double}, {WM_RBUTTONDOWN, TrayMouse::right_down},
        {WM_RBUTTONUP, TrayMouse::right_up},        {WM_MBUTTONDOWN, TrayMouse::middle_down},
        {WM_MBUTTONUP, TrayMouse::middle_up},       {WM_MOUSEMOVE, TrayMouse::move},
        {NIN_KEYSELECT, TrayMouse::left_up},
    };
    std::vector<TrayMouse> expected;
    for (const auto& [event, mouse] : cases) {
        notify(event, id);
        expected.push_back(mouse);
    }
    notify(WM_LBUTTONUP, id + 1000); // someone else's icon
    notify(NIN_SELECT, id);          // follows a left click: already reported as left_up
    EXPECT_EQ(icon_events, expected);
    EXPECT_TRUE(menu_calls.empty());

    icon_events.clear();
    tray.simulate_icon(TrayMouse::left_up);
    tray.simulate_icon(TrayMouse::right_up);
    EXPECT_EQ(icon_events, (std::vector<TrayMouse>{TrayMouse::left_up, TrayMouse::right_up}));
}

// The real pop-up menu, driven from work posted to the UI thread, which the menu's own loop
// runs while it is open.
TEST_F(TrayIconTest, RightClickOpensTheMenuWhichChoosesOrCloses) {
    // Three steps down from the first item reach the check item (the separator is skipped).
    bool menu_was_open = false;
    ASSERT_TRUE(loop.post([&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        menu_was_open = GetGUIThreadInfo(GetCurrentThreadId(), &info) &&
                        (info.flags & (GUI_POPUPMENUMODE | GUI_INMENUMODE)) != 0;
        HWND menu = FindWindowW(L"#32768", nullptr);
        for (int i = 0; i < 3; ++i) {
            PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        }
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    }));
    notify(WM_CONTEXTMENU, tray.icon_id());
    EXPECT_TRUE(menu_was_open);
    EXPECT_EQ(menu_calls, std::vector<std::string>{"takeover"});
    EXPECT_EQ(checked_in_handler, false);
    EXPECT_TRUE(icon_events.empty()) << "opening the menu is not an icon event";

    // Closed without a choice: nothing is called and nothing flips.
    menu_calls.clear();
    ASSERT_TRUE(loop.post([] { EndMenu(); }));
    notify(WM_CONTEXTMENU, tray.icon_id());
    EXPECT_TRUE(menu_calls.empty());
    EXPECT_EQ(tray.checked("takeover"), false);
}

TEST_F(TrayIconTest, TaskbarCreatedAddsTheIconAgainUntilRemoved) {
    const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    ASSERT_NE(taskbar_created, 0u);
    // The taskbar announcing itself while the icon is still shown (as on a DPI change).
    SendMessageW(loop.window(), taskbar_created, 0, 0);
    EXPECT_TRUE(tray.added());

    tray.remove();
    EXPECT_FALSE(tray.added());
    SendMessageW(loop.window(), taskbar_created, 0, 0);
    EXPECT_FALSE(tray.added()) << "a removed icon stays removed";
    // The menu stays readable until the icon object goes.
    EXPECT_EQ(tray.checked("takeover"), true);
}

TEST(TrayIcon, TwoIconsOnOneLoopTakeOnlyTheirOwnEvents) {
    UiLoop loop;
    ASSERT_TRUE(loop.create(GetModuleHandleW(nullptr)));
    std::vector<int> seen;
    TrayIcon first;
    TrayIcon second;
    TrayHandlers one;
    one.on_icon = [&](TrayMouse) { seen.push_back(1); };
    TrayHandlers two;
    two.on_icon = [&](TrayMouse) { seen.push_back(2); };
    ASSERT_FALSE(
        first.create(loop, program_menu(false), "one", nullptr, std::move(one)).has_value());
    ASSERT_FALSE(
        second.create(loop, program_menu(false), "two", nullptr, std::move(two)).has_value());
    EXPECT_NE(first.icon_id(), second.icon_id());
    SendMessageW(loop.window(), TrayIcon::kCallbackMessage, 0,
                 MAKELPARAM(WM_LBUTTONUP, second.icon_id()));
    SendMessageW(loop.window(), TrayIcon::kCallbackMessage, 0,
                 MAKELPARAM(WM_LBUTTONUP, first.icon_id()));
    EXPECT_EQ(seen, (std::vector<int>{2, 1}));
}

} // namespace
} // namespace kestrin::win32
