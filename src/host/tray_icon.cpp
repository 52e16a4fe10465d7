#include "host/tray_icon.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "host/wide_text.hpp"

namespace kestrin::win32 {
namespace {

// Each icon of the process has its own id with the notification area, so that two icons on
// one host window never take each other's clicks.
std::atomic<UINT> next_icon_id{1};

std::string error_text(const char* what, DWORD code) {
    return std::string(what) + " failed (os error " + std::to_string(code) + ")";
}

// A menu text shows every character as given: '&' would otherwise mark a mnemonic.
std::wstring menu_text(const std::string& text) {
    std::wstring out;
    for (const wchar_t c : to_wide(text)) {
        out += c;
        if (c == L'&') {
            out += L'&';
        }
    }
    return out;
}

// Copies at most capacity - 1 units, never ending inside a surrogate pair.
void copy_truncated(wchar_t* out, std::size_t capacity, const std::wstring& text) {
    std::size_t n = std::min(text.size(), capacity - 1);
    if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) {
        --n;
    }
    text.copy(out, n);
    out[n] = L'\0';
}

} // namespace

TrayIcon::~TrayIcon() {
    remove();
    if (loop_ != nullptr && handler_id_ != 0) {
        loop_->remove_message_handler(handler_id_);
    }
    if (alive_) {
        *alive_ = nullptr;
    }
}

std::optional<std::string> TrayIcon::create(UiLoop& loop, std::vector<TrayMenuEntry> menu,
                                            const std::string& tooltip, HICON icon,
                                            TrayHandlers handlers) {
    if (loop_ != nullptr) {
        return std::string("the tray icon exists already");
    }
    UniqueMenu built(CreatePopupMenu());
    if (!built) {
        return error_text("CreatePopupMenu", GetLastError());
    }
    for (std::size_t i = 0; i < menu.size(); ++i) {
        const TrayMenuEntry& entry = menu[i];
        BOOL ok = FALSE;
        if (entry.kind == TrayMenuEntry::Kind::separator) {
            ok = AppendMenuW(built.get(), MF_SEPARATOR, 0, nullptr);
        } else {
            const bool check = entry.kind == TrayMenuEntry::Kind::check && entry.checked;
            ok = AppendMenuW(built.get(), MF_STRING | (check ? MF_CHECKED : MF_UNCHECKED), i + 1,
                             menu_text(entry.text).c_str());
        }
        if (!ok) {
            return error_text("AppendMenuW", GetLastError());
        }
    }

    loop_ = &loop;
    menu_ = std::move(built);
    entries_ = std::move(menu);
    handlers_ = std::move(handlers);
    tooltip_ = to_wide(tooltip);
    icon_ = icon != nullptr ? icon : LoadIconW(nullptr, IDI_APPLICATION);
    icon_id_ = next_icon_id.fetch_add(1);
    alive_ = std::make_shared<TrayIcon*>(this);
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    if (taskbar_created_ != 0) {
        // An elevated process would not receive the broadcast from the (unelevated) shell.
        ChangeWindowMessageFilterEx(loop.window(), taskbar_created_, MSGFLT_ALLOW, nullptr);
    }
    handler_id_ = loop.add_message_handler(
        [this](UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
            return handle_message(message, wparam, lparam, result);
        });
    // Not there yet (no taskbar at logon): added when the taskbar announces itself.
    (void)add_icon();
    return std::nullopt;
}

bool TrayIcon::add_icon() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = loop_->window();
    data.uID = icon_id_;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kCallbackMessage;
    data.hIcon = icon_;
    copy_truncated(data.szTip, std::size(data.szTip), tooltip_);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) {
        // The taskbar also announces itself when it was not re-created (a DPI change, for
        // one) and then still shows the icon: it is there when it can be changed.
        if (!Shell_NotifyIconW(NIM_MODIFY, &data)) {
            return false;
        }
    }
    data.uVersion = NOTIFYICON_VERSION_4;
    version4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
    added_ = true;
    return true;
}

void TrayIcon::apply_tooltip() {
    if (!added_) {
        return; // add_icon takes the current text
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = loop_->window();
    data.uID = icon_id_;
    data.uFlags = NIF_TIP | NIF_SHOWTIP;
    copy_truncated(data.szTip, std::size(data.szTip), tooltip_);
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TrayIcon::set_tooltip(std::string text) {
    if (loop_ == nullptr) {
        return;
    }
    std::shared_ptr<TrayIcon*> alive = alive_;
    loop_->post([alive = std::move(alive), wide = to_wide(text)]() mutable {
        TrayIcon* self = *alive;
        if (self != nullptr) {
            self->tooltip_ = std::move(wide);
            self->apply_tooltip();
        }
    });
}

const TrayMenuEntry* TrayIcon::find(const std::string& id, UINT& command) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].kind != TrayMenuEntry::Kind::separator && entries_[i].id == id) {
            command = static_cast<UINT>(i + 1);
            return &entries_[i];
        }
    }
    return nullptr;
}

std::optional<bool> TrayIcon::checked(const std::string& id) const {
    UINT command = 0;
    const TrayMenuEntry* entry = find(id, command);
    if (entry == nullptr || entry->kind != TrayMenuEntry::Kind::check || !menu_) {
        return std::nullopt;
    }
    const UINT state = GetMenuState(menu_.get(), command, MF_BYCOMMAND);
    if (state == static_cast<UINT>(-1)) {
        return std::nullopt;
    }
    return (state & MF_CHECKED) != 0;
}

void TrayIcon::set_checked(const std::string& id, bool checked) {
    UINT command = 0;
    const TrayMenuEntry* entry = find(id, command);
    if (entry != nullptr && entry->kind == TrayMenuEntry::Kind::check && menu_) {
        CheckMenuItem(menu_.get(), command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    }
}

void TrayIcon::remove() {
    removed_ = true;
    if (!added_.exchange(false) || loop_ == nullptr) {
        return;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = loop_->window();
    data.uID = icon_id_;
    Shell_NotifyIconW(NIM_DELETE, &data);
}

void TrayIcon::activate(std::size_t index) {
    if (index >= entries_.size() || entries_[index].kind == TrayMenuEntry::Kind::separator) {
        return;
    }
    const TrayMenuEntry& entry = entries_[index];
    if (entry.kind == TrayMenuEntry::Kind::check) {
        // A Win32 menu does not toggle its check marks: the handler reads the new state.
        const UINT command = static_cast<UINT>(index + 1);
        const UINT state = GetMenuState(menu_.get(), command, MF_BYCOMMAND);
        const bool now = state != static_cast<UINT>(-1) && (state & MF_CHECKED) != 0;
        CheckMenuItem(menu_.get(), command, MF_BYCOMMAND | (now ? MF_UNCHECKED : MF_CHECKED));
    }
    if (handlers_.on_menu) {
        const std::string id = entry.id; // a copy: the handler may remove the icon
        handlers_.on_menu(id);
    }
}

void TrayIcon::show_menu(POINT at) {
    HWND owner = loop_->window();
    // A pop-up menu of a background window would not close on a click elsewhere.
    SetForegroundWindow(owner);
    UINT flags = TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY;
    flags |= GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    std::shared_ptr<TrayIcon*> alive = alive_;
    const int command =
        static_cast<int>(TrackPopupMenu(menu_.get(), flags, at.x, at.y, 0, owner, nullptr));
    // The documented companion of the foreground switch above: lets a second click on the
    // icon open the menu again.
    PostMessageW(owner, WM_NULL, 0, 0);
    // Work posted while the menu was open may have removed this icon.
    if (command > 0 && *alive != nullptr) {
        activate(static_cast<std::size_t>(command - 1));
    }
}

void TrayIcon::simulate_menu(const std::string& id) {
    UINT command = 0;
    if (find(id, command) != nullptr) {
        activate(command - 1);
    }
}

void TrayIcon::simulate_icon(TrayMouse event) {
    if (handlers_.on_icon) {
        handlers_.on_icon(event);
    }
}

bool TrayIcon::handle_message(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    if (taskbar_created_ != 0 && message == taskbar_created_) {
        // A new taskbar (Explorer restarted, or the first one after logon) knows no icons.
        if (!removed_) {
            added_ = false;
            (void)add_icon();
        }
        return false; // other handlers may want the broadcast too
    }
    if (message != kCallbackMessage) {
        return false;
    }
    // Version 4: event in LOWORD(lParam), icon id in HIWORD(lParam), anchor point in wParam.
    // Older: the mouse message is lParam itself and the id is wParam.
    const UINT event = LOWORD(lparam);
    const UINT id = version4_ ? HIWORD(lparam) : static_cast<UINT>(wparam);
    if (id != icon_id_) {
        return false;
    }
    result = 0;
    auto report = [this](TrayMouse mouse) {
        if (handlers_.on_icon) {
            handlers_.on_icon(mouse);
        }
    };
    switch (event) {
    case WM_LBUTTONDOWN:
        report(TrayMouse::left_down);
        break;
    case WM_LBUTTONUP:
        report(TrayMouse::left_up);
        break;
    case NIN_KEYSELECT:
        // Enter or space on the focused icon: what a left click does.
        report(TrayMouse::left_up);
        break;
    case WM_LBUTTONDBLCLK:
        report(TrayMouse::left_double);
        break;
    case WM_RBUTTONDOWN:
        report(TrayMouse::right_down);
        break;
    case WM_RBUTTONUP:
        report(TrayMouse::right_up);
        if (!version4_) {
            POINT at{};
            GetCursorPos(&at);
            show_menu(at);
        }
        break;
    case WM_MBUTTONDOWN:
        report(TrayMouse::middle_down);
        break;
    case WM_MBUTTONUP:
        report(TrayMouse::middle_up);
        break;
    case WM_MOUSEMOVE:
        report(TrayMouse::move);
        break;
    case WM_CONTEXTMENU:
        // Version 4 sends this after a right click and for the keyboard's menu key.
        if (version4_) {
            show_menu(POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
        }
        break;
    default:
        break;
    }
    return true;
}

} // namespace kestrin::win32
