#include "shellx/clipboard.hpp"

#include <windows.h>

#include <shellapi.h>

#include <cstring>
#include <utility>

#include "shellx/win_text.hpp"

namespace kestrin::win32 {

namespace {

constexpr int kOpenAttempts = 20;
constexpr DWORD kOpenPauseMs = 25;
constexpr DWORD kDropEffectCopy = 1;

// The clipboard while this thread holds it open; closed on every way out.
class OpenedClipboard {
public:
    OpenedClipboard() {
        for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
            if (OpenClipboard(nullptr)) {
                open_ = true;
                return;
            }
            if (attempt + 1 < kOpenAttempts) {
                Sleep(kOpenPauseMs);
            }
        }
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
    ~OpenedClipboard() {
        if (open_) {
            CloseClipboard();
        }
    }
    [[nodiscard]] bool is_open() const noexcept { return open_; }

private:
    bool open_ = false;
};

std::vector<std::string> drop_list_paths() {
    std::vector<std::string> paths;
    auto* drop = static_cast<HDROP>(GetClipboardData(CF_HDROP));
    if (drop == nullptr) {
        return paths;
    }
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT index = 0; index < count; ++index) {
        const UINT length = DragQueryFileW(drop, index, nullptr, 0);
        std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
        (void)DragQueryFileW(drop, index, buffer.data(), length + 1);
        std::string path = units_to_text(buffer.data(), buffer.size());
        // An empty list reads back as one empty name; an empty name is no file.
        if (!path.empty()) {
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

DWORD preferred_drop_effect() {
    const UINT format = RegisterClipboardFormatW(L"Preferred DropEffect");
    if (format == 0) {
        return kDropEffectCopy;
    }
    HANDLE data = GetClipboardData(format);
    if (data == nullptr || GlobalSize(data) < sizeof(DWORD)) {
        return kDropEffectCopy;
    }
    const void* locked = GlobalLock(data);
    if (locked == nullptr) {
        return kDropEffectCopy;
    }
    DWORD effect = 0;
    std::memcpy(&effect, locked, sizeof(effect));
    GlobalUnlock(data);
    return effect;
}

} // namespace

std::optional<ClipboardFiles> clipboard_files() {
    ClipboardFiles files;
    {
        const OpenedClipboard clipboard;
        if (!clipboard.is_open()) {
            return std::nullopt;
        }
        files.paths = drop_list_paths();
        files.is_move = drop_effect_is_move(preferred_drop_effect());
    }
    if (files.paths.empty()) {
        return std::nullopt;
    }
    return files;
}

bool empty_clipboard() {
    if (!OpenClipboard(nullptr)) {
        return false;
    }
    const bool emptied = EmptyClipboard() != FALSE;
    CloseClipboard();
    return emptied;
}

} // namespace kestrin::win32
