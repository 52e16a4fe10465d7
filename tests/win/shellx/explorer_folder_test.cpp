// The Explorer folder lookup: which entry of the Shell's window list answers for a window, with
// real windows standing in for Explorer and a stand-in list (the real list cannot be enumerated
// everywhere these tests run).
#include <gtest/gtest.h>

#include <objbase.h>

#include <memory>
#include <vector>

#include "shellx/explorer_folder.hpp"

namespace kestrin::win32 {
namespace {

struct Entry {
    HWND window;
    std::optional<std::string> folder;
};

class StandInBrowser final : public ShellBrowser {
public:
    explicit StandInBrowser(const Entry& entry) : entry_(entry) {}
    HWND window() const override { return entry_.window; }
    std::optional<std::string> folder() override { return entry_.folder; }

private:
    Entry entry_;
};

class StandInList final : public ShellWindowList {
public:
    explicit StandInList(std::vector<Entry> entries, bool readable = true)
        : entries_(std::move(entries)), readable_(readable) {}
    bool for_each_browser(const std::function<bool(ShellBrowser&)>& visit) override {
        if (!readable_) {
            return false;
        }
        for (const Entry& entry : entries_) {
            StandInBrowser browser(entry);
            if (!visit(browser)) {
                break;
            }
        }
        return true;
    }

private:
    std::vector<Entry> entries_;
    bool readable_;
};

void register_class(const wchar_t* name) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = name;
    RegisterClassW(&window_class); // a second registration of the same class fails harmlessly
}

HWND make_window(const wchar_t* class_name, HWND parent = nullptr) {
    register_class(class_name);
    const DWORD style = parent != nullptr ? WS_CHILD : WS_OVERLAPPEDWINDOW;
    return CreateWindowExW(0, class_name, L"", style, 0, 0, 100, 100, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// An Explorer window with three tabs, and one without tabs whose browser sits in a child.
class ExplorerFolderLookup : public ::testing::Test {
protected:
    void SetUp() override {
        tabbed = make_window(L"CabinetWClass");
        ASSERT_NE(tabbed, nullptr);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(make_window(L"ShellTabWindowClass", tabbed), nullptr);
        }
        // The tab on show is the first tab child that Windows finds.
        active = FindWindowExW(tabbed, nullptr, L"ShellTabWindowClass", nullptr);
        other = FindWindowExW(tabbed, active, L"ShellTabWindowClass", nullptr);
        third = FindWindowExW(tabbed, other, L"ShellTabWindowClass", nullptr);
        ASSERT_NE(third, nullptr);

        plain = make_window(L"ExploreWClass");
        ASSERT_NE(plain, nullptr);
        plain_inner = make_window(L"ShellBrowserInner", make_window(L"ShellBrowserOuter", plain));
        ASSERT_NE(plain_inner, nullptr);
        stranger = make_window(L"CabinetWClass");
        ASSERT_NE(stranger, nullptr);
    }
    void TearDown() override {
        for (HWND window : {tabbed, plain, stranger}) {
            if (window != nullptr) {
                DestroyWindow(window);
            }
        }
    }

    HWND tabbed = nullptr;
    HWND active = nullptr;
    HWND other = nullptr;
    HWND third = nullptr;
    HWND plain = nullptr;
    HWND plain_inner = nullptr;
    HWND stranger = nullptr;
};

TEST_F(ExplorerFolderLookup, ChoosesTheEntryThatShowsTheWindowsActiveView) {
    const std::string a = "C:\\Active";
    const std::string b = "C:\\Other";
    const std::string c = "C:\\Third";
    const struct {
        const char* name;
        HWND window;
        std::vector<Entry> entries;
        std::optional<std::string> expected;
    } cases[] = {
        {"active tab wins whatever the list order",
         tabbed,
         {{stranger, "C:\\Stranger"}, {other, b}, {active, a}, {third, c}},
         a},
        {"active tab on a virtual location answers none",
         tabbed,
         {{other, b}, {active, std::nullopt}},
         std::nullopt},
        {"active tab missing from the list: the first other tab with a folder",
         tabbed,
         {{other, std::nullopt}, {third, c}, {other, b}},
         c},
        {"no entry of the window", tabbed, {{stranger, "C:\\Stranger"}}, std::nullopt},
        {"no tabs: the first entry inside the window decides",
         plain,
         {{stranger, "C:\\Stranger"}, {plain_inner, a}, {plain, b}},
         a},
        {"no tabs: the browser window is the window itself",
         plain,
         {{plain, b}, {plain_inner, a}},
         b},
        {"no tabs: a first entry without a folder answers none",
         plain,
         {{plain, std::nullopt}, {plain_inner, a}},
         std::nullopt},
        {"empty list", plain, {}, std::nullopt},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        StandInList list(test_case.entries);
        EXPECT_EQ(find_explorer_folder(test_case.window, list), test_case.expected);
    }
}

TEST_F(ExplorerFolderLookup, UnreadableListAnswersNone) {
    StandInList list({{active, "C:\\Active"}}, false);
    EXPECT_EQ(find_explorer_folder(tabbed, list), std::nullopt);
}

TEST(ExplorerFolderDesktop, DesktopWindowsAnswerTheUsersDesktopFolder) {
    const std::optional<std::string> desktop = desktop_folder();
    ASSERT_TRUE(desktop.has_value());
    EXPECT_FALSE(desktop->empty());
    for (const wchar_t* class_name : {L"Progman", L"WorkerW"}) {
        HWND window = make_window(class_name);
        ASSERT_NE(window, nullptr);
        // Whatever the Shell's list holds, the desktop answers the Desktop folder.
        StandInList list({{window, "C:\\Elsewhere"}});
        EXPECT_EQ(find_explorer_folder(window, list), desktop);
        DestroyWindow(window);
    }
}

TEST(ExplorerFolderShell, WindowUnknownToTheShellAnswersNone) {
    // The real Shell window list, inside an apartment as on the paste worker. A window that no
    // Shell browser owns has no folder, whether or not the list can be enumerated here.
    const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HWND window = make_window(L"CabinetWClass");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(find_explorer_folder(window), std::nullopt);
    DestroyWindow(window);
    if (SUCCEEDED(entered)) {
        CoUninitialize();
    }
}

} // namespace
} // namespace kestrin::win32
