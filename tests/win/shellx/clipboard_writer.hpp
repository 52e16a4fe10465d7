#pragma once
// Puts test data on the clipboard the way Explorer does: a file drop list (CF_HDROP with wide
// names) and, optionally, the "Preferred DropEffect" value. The clipboard is opened with an
// owner window, as Windows requires for SetClipboardData after EmptyClipboard.
#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kestrin::win32::testing {

// A message-only window that owns the clipboard while it exists.
class ClipboardOwner {
public:
    ClipboardOwner() {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"KestrinClipboardTestOwner";
        RegisterClassW(&window_class);
        window_ = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;
    ~ClipboardOwner() {
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
    }
    [[nodiscard]] HWND window() const { return window_; }

private:
    HWND window_ = nullptr;
};

inline HGLOBAL global_copy(const void* data, std::size_t size) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (memory == nullptr) {
        return nullptr;
    }
    void* locked = GlobalLock(memory);
    std::memcpy(locked, data, size);
    GlobalUnlock(memory);
    return memory;
}

inline HGLOBAL drop_list(const std::vector<std::wstring>& paths) {
    std::vector<wchar_t> names;
    for (const std::wstring& path : paths) {
        names.insert(names.end(), path.begin(), path.end());
        names.push_back(L'\0');
    }
    names.push_back(L'\0');
    if (paths.empty()) {
        names.push_back(L'\0');
    }
    std::vector<unsigned char> bytes(sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    header.fWide = TRUE;
    std::memcpy(bytes.data(), &header, sizeof(header));
    std::memcpy(bytes.data() + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
    return global_copy(bytes.data(), bytes.size());
}

// A file-list block as any program could write it: the header with the given offset of the
// names and wide flag, then the name bytes exactly as given, terminators or not.
inline std::vector<unsigned char> drop_block(DWORD offset, bool wide,
                                             const std::vector<unsigned char>& names) {
    std::vector<unsigned char> bytes(sizeof(DROPFILES) + names.size());
    DROPFILES header{};
    header.pFiles = offset;
    header.fWide = wide ? TRUE : FALSE;
    std::memcpy(bytes.data(), &header, sizeof(header));
    std::copy(names.begin(), names.end(), bytes.begin() + sizeof(DROPFILES));
    return bytes;
}

// Replaces the clipboard's content with the bytes as its file list. Should the system hand out
// a larger block than asked for, its extra bytes are made non-zero, so that no end of the list
// is found beyond the bytes given. False when the clipboard could not be written.
inline bool put_drop_block(const std::vector<unsigned char>& bytes) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, std::max<std::size_t>(bytes.size(), 1));
    if (memory == nullptr) {
        return false;
    }
    auto* locked = static_cast<unsigned char*>(GlobalLock(memory));
    const std::size_t size = GlobalSize(memory);
    std::memset(locked, 'x', size);
    std::memcpy(locked, bytes.data(), bytes.size());
    GlobalUnlock(memory);
    ClipboardOwner owner;
    if (!OpenClipboard(owner.window())) {
        GlobalFree(memory);
        return false;
    }
    bool ok = EmptyClipboard() != FALSE;
    if (ok) {
        ok = SetClipboardData(CF_HDROP, memory) != nullptr;
    }
    if (!ok) {
        GlobalFree(memory);
    }
    CloseClipboard();
    return ok;
}

// Replaces the clipboard's content with a file list and an optional drop effect, stored in its
// first effect_size bytes (fewer than four makes a block too short to hold the value). False
// when the clipboard could not be written.
inline bool put_files(const std::vector<std::wstring>& paths, std::optional<DWORD> effect,
                      std::size_t effect_size = sizeof(DWORD)) {
    ClipboardOwner owner;
    if (!OpenClipboard(owner.window())) {
        return false;
    }
    bool ok = EmptyClipboard() != FALSE;
    if (ok) {
        ok = SetClipboardData(CF_HDROP, drop_list(paths)) != nullptr;
    }
    if (ok && effect) {
        const UINT format = RegisterClipboardFormatW(L"Preferred DropEffect");
        ok = SetClipboardData(
                 format, global_copy(&*effect, std::min(effect_size, sizeof(DWORD)))) != nullptr;
    }
    CloseClipboard();
    return ok;
}

// Replaces the clipboard's content with text only.
inline bool put_text(const std::wstring& text) {
    ClipboardOwner owner;
    if (!OpenClipboard(owner.window())) {
        return false;
    }
    bool ok = EmptyClipboard() != FALSE;
    if (ok) {
        ok = SetClipboardData(CF_UNICODETEXT,
                              global_copy(text.c_str(), (text.size() + 1) * sizeof(wchar_t))) !=
             nullptr;
    }
    CloseClipboard();
    return ok;
}

} // namespace kestrin::win32::testing
