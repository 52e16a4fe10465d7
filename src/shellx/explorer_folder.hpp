#pragma once
// Which file-system folder an Explorer window (or the desktop) shows.
//
// The answer comes from the Shell's list of open browser windows. That list sits behind the
// ShellWindowList interface so that the choice among its entries (active tab, other tabs of
// the same window, virtual locations) can be exercised with a stand-in list where the real one
// cannot be enumerated.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace kestrin::win32 {

// One open Shell browser: an Explorer window or one tab of it.
class ShellBrowser {
public:
    virtual ~ShellBrowser() = default;
    // The browser's own window (a tab's window lies inside the top-level Explorer window).
    [[nodiscard]] virtual HWND window() const = 0;
    // The file-system folder its active view shows; none for a virtual location (a library
    // root, the computer's drive list) or when the view cannot be asked.
    [[nodiscard]] virtual std::optional<std::string> folder() = 0;
};

// The Shell's list of open browser windows.
class ShellWindowList {
public:
    virtual ~ShellWindowList() = default;
    // Calls visit for each browser in the list's order until visit answers false. Entries whose
    // browser or window cannot be read are left out. False when the list cannot be read at all.
    virtual bool for_each_browser(const std::function<bool(ShellBrowser&)>& visit) = 0;
};

// The Shell's real list, through COM (CLSID_ShellWindows). Each call creates the collection
// anew and releases every object it obtained before it returns.
class ComShellWindowList final : public ShellWindowList {
public:
    bool for_each_browser(const std::function<bool(ShellBrowser&)>& visit) override;
};

// The folder shown by a top-level window: the user's Desktop folder for the desktop ("Progman",
// "WorkerW"); for an Explorer window the folder of its active tab (its first
// "ShellTabWindowClass" child), else of the first matching browser. None when the Shell cannot
// tell or the view shows no file-system folder. Call it on a thread inside a COM apartment.
[[nodiscard]] std::optional<std::string> find_explorer_folder(HWND window);
[[nodiscard]] std::optional<std::string> find_explorer_folder(HWND window, ShellWindowList& list);

// The current user's Desktop folder; none when the system cannot tell.
[[nodiscard]] std::optional<std::string> desktop_folder();

} // namespace kestrin::win32
