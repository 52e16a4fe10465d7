#pragma once
// The DPI of a window, through the newest call the running Windows has (looked up at run time,
// so the program also starts on systems without the per-monitor calls).
#include <windows.h>

namespace kestrin::win32 {

// The window's DPI (its monitor's, for a per-monitor-aware process); else the system's; 96
// when nothing answers.
[[nodiscard]] UINT window_dpi(HWND hwnd) noexcept;

// A length in logical pixels (96 per inch) at this DPI.
[[nodiscard]] inline int scale_for_dpi(int logical, UINT dpi) noexcept {
    return MulDiv(logical, static_cast<int>(dpi), 96);
}

} // namespace kestrin::win32
