/*
 * Finds the file-system folder that a top-level window shows. For the desktop window classes,
 * find_explorer_folder asks the system for the Desktop known folder. For any other window it walks
 * a ShellWindowList, keeps only browsers whose window is that window or lies inside it, and stops
 * at the active tab. ComShellWindowList builds that list through COM: entry_browser turns each
 * collection entry into an IShellBrowser, and ComShellBrowser wraps it so that folder() runs
 * browser_folder. Every failed COM step calls drop_com_error_info before giving up on that step.
 */
#include "shellx/explorer_folder.hpp"

#include <exdisp.h>
#include <knownfolders.h>
#include <oleauto.h>
#include <servprov.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>

#include "shellx/win_text.hpp"

namespace kestrin::win32 {

namespace {

// The folder of a browser's active view, through its folder object's item identifier list.
std::optional<std::string> browser_folder(IShellBrowser* browser) {
    // A call can succeed and still hand back no view, so both the result and the pointer are
    // checked.
    ComPtr<IShellView> view;
    if (FAILED(browser->QueryActiveShellView(view.put())) || !view) {
        drop_com_error_info();
        return std::nullopt;
    }
    ComPtr<IFolderView> folder_view;
    if (FAILED(view->QueryInterface(IID_IFolderView, folder_view.put_void())) || !folder_view) {
        drop_com_error_info();
        return std::nullopt;
    }
    ComPtr<IPersistFolder2> persist;
    if (FAILED(folder_view->GetFolder(IID_IPersistFolder2, persist.put_void())) || !persist) {
        drop_com_error_info();
        return std::nullopt;
    }
    // The identifier list comes from the COM task allocator and is freed with CoTaskMemFree on
    // both paths, whether or not it was set.
    PIDLIST_ABSOLUTE id_list = nullptr;
    if (FAILED(persist->GetCurFolder(&id_list)) || id_list == nullptr) {
        drop_com_error_info();
        CoTaskMemFree(id_list);
        return std::nullopt;
    }
    // SHGetPathFromIDListW fills at most MAX_PATH units and fails for a location with no
    // file-system path, which gives none. wcsnlen keeps the length within the buffer.
    wchar_t buffer[MAX_PATH] = {};
    const BOOL found = SHGetPathFromIDListW(id_list, buffer);
    CoTaskMemFree(id_list);
    if (!found) {
        return std::nullopt;
    }
    return units_to_text(buffer, wcsnlen(buffer, MAX_PATH));
}

// Holds the browser as a plain pointer without taking a reference. It is only built inside
// for_each_browser's loop, whose ComPtr keeps the browser alive while visit runs.
class ComShellBrowser final : public ShellBrowser {
public:
    ComShellBrowser(HWND window, IShellBrowser* browser) : window_(window), browser_(browser) {}
    HWND window() const override { return window_; }
    std::optional<std::string> folder() override { return browser_folder(browser_); }

private:
    HWND window_;
    IShellBrowser* browser_;
};

// The browser behind one entry of the collection: the top-level browser, else the Shell
// browser service.
ComPtr<IShellBrowser> entry_browser(IShellWindows* windows, LONG index) {
    // Item takes its index as a VARIANT of type VT_I4.
    VARIANT which;
    VariantInit(&which);
    which.vt = VT_I4;
    which.lVal = index;
    ComPtr<IDispatch> item;
    const HRESULT got = windows->Item(which, item.put());
    VariantClear(&which);
    if (FAILED(got) || !item) {
        drop_com_error_info();
        return {};
    }
    ComPtr<IServiceProvider> provider;
    if (FAILED(item->QueryInterface(IID_IServiceProvider, provider.put_void())) || !provider) {
        drop_com_error_info();
        return {};
    }
    // The top-level browser is tried first. If that service fails or gives nothing, the Shell
    // browser service is asked instead.
    ComPtr<IShellBrowser> browser;
    if (FAILED(
            provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.put_void())) ||
        !browser) {
        drop_com_error_info();
        if (FAILED(
                provider->QueryService(SID_SShellBrowser, IID_IShellBrowser, browser.put_void())) ||
            !browser) {
            drop_com_error_info();
            return {};
        }
    }
    return browser;
}

bool is_desktop_class(const std::string& name) {
    return name == "Progman" || name == "WorkerW";
}

} // namespace

// Answers false only when the collection cannot be created or counted. A visit that stops the walk
// early still gives true.
bool ComShellWindowList::for_each_browser(const std::function<bool(ShellBrowser&)>& visit) {
    ComPtr<IShellWindows> windows;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_IShellWindows,
                                windows.put_void())) ||
        !windows) {
        drop_com_error_info();
        return false;
    }
    LONG count = 0;
    if (FAILED(windows->get_Count(&count))) {
        drop_com_error_info();
        return false;
    }
    // The count is read once, so entries added or removed during the walk are not tracked.
    for (LONG index = 0; index < count; ++index) {
        const ComPtr<IShellBrowser> browser = entry_browser(windows.get(), index);
        if (!browser) {
            continue;
        }
        HWND browser_window = nullptr;
        if (FAILED(browser->GetWindow(&browser_window))) {
            drop_com_error_info();
            continue;
        }
        ComShellBrowser entry(browser_window, browser.get());
        if (!visit(entry)) {
            break;
        }
    }
    return true;
}

// The returned buffer is freed even when the call fails. A path counts only on S_OK.
std::optional<std::string> desktop_folder() {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path);
    std::optional<std::string> answer;
    if (result == S_OK && path != nullptr) {
        answer = units_to_text(path, wcslen(path));
    }
    CoTaskMemFree(path);
    return answer;
}

std::optional<std::string> find_explorer_folder(HWND window) {
    ComShellWindowList list;
    return find_explorer_folder(window, list);
}

std::optional<std::string> find_explorer_folder(HWND window, ShellWindowList& list) {
    if (is_desktop_class(window_class_name(window))) {
        return desktop_folder();
    }
    // The first tab child of an Explorer window is the tab on show.
    HWND active_tab = FindWindowExW(window, nullptr, L"ShellTabWindowClass", nullptr);

    // decided is set only by the active tab, or by the first matching browser when the window has
    // no tab child, and its folder wins even when it is none. For example, with tabs B and A
    // listed in that order and A active, B's folder is kept in fallback, and A then decides the
    // answer. fallback holds the first other tab that had a folder.
    std::optional<std::string> answer;
    std::optional<std::string> fallback;
    bool decided = false;
    (void)list.for_each_browser([&](ShellBrowser& browser) {
        HWND own = browser.window();
        // A tab's window is a child of the Explorer window, so its root ancestor is compared as
        // well as the window itself.
        if (own != window && GetAncestor(own, GA_ROOT) != window) {
            return true;
        }
        std::optional<std::string> folder = browser.folder();
        if (active_tab == nullptr || own == active_tab) {
            answer = std::move(folder);
            decided = true;
            return false;
        }
        // Another tab of the same window: used only when the active tab is not in the list.
        if (folder && !fallback) {
            fallback = std::move(folder);
        }
        return true;
    });
    return decided ? answer : fallback;
}

} // namespace kestrin::win32
