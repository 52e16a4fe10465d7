#include "shellx/clipboard.hpp"

#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "shellx/drop_list.hpp"
#include "shellx/win_text.hpp"
#include "util/utf.hpp"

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

// A global memory block locked for reading while this object lives: its bytes, as many as
// GlobalSize reports, or none when it cannot be locked.
class LockedBlock {
public:
    explicit LockedBlock(HANDLE block) : block_(block) {
        const SIZE_T size = block_ == nullptr ? 0 : GlobalSize(block_);
        const void* bytes = size == 0 ? nullptr : GlobalLock(block_);
        if (bytes != nullptr) {
            bytes_ = std::span(static_cast<const std::uint8_t*>(bytes), size);
        }
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;
    ~LockedBlock() {
        if (bytes_.data() != nullptr) {
            GlobalUnlock(block_);
        }
    }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }

private:
    HANDLE block_;
    std::span<const std::uint8_t> bytes_;
};

// A name in the system's ANSI code page as text, converted as the shell converts such names.
std::string narrow_name_to_text(const std::string& name) {
    if (name.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int length = static_cast<int>(name.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, name.data(), length, nullptr, 0);
    if (units <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, name.data(), length, wide.data(), units) != units) {
        return {};
    }
    return units_to_text(wide.data(), wide.size());
}

// The list is read from the locked block's own bytes, checked against its size: any program can
// put a block there whose offset or names point outside it, and such a list counts as no files.
std::vector<std::string> drop_list_paths() {
    std::vector<std::string> paths;
    const LockedBlock block(GetClipboardData(CF_HDROP));
    const std::optional<DropListNames> names = read_drop_list(block.bytes());
    if (!names) {
        return paths;
    }
    for (const std::u16string& name : names->wide_names) {
        paths.push_back(wide_to_string(name.data(), name.size()));
    }
    for (const std::string& name : names->narrow_names) {
        std::string path = narrow_name_to_text(name);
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
