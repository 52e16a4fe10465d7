#pragma once
// The DPI of a window, through the newest call the running Windows has (looked up at run time,
// so the program also starts on systems without the per-monitor calls).
#include <windows.h>

namespace kestrin::win32 {

// The window's DPI (its monitor's, for a per-monitor-aware process); else the system's; 96
// when nothing answers.
[[nodiscard]] UINT window_dpi(HWND hwnd) noexcept;

// Makes the process per-monitor DPI aware (version 2 where the system has it, else version 1,
// else system aware), so that the window and the web view in it are drawn sharp at every
// display scale instead of being stretched by the system. Call before the first window; it
// changes nothing when the awareness is already set.
void enable_per_monitor_dpi_awareness() noexcept;

// A length in logical pixels (96 per inch) at this DPI.
[[nodiscard]] inline int scale_for_dpi(int logical, UINT dpi) noexcept {
    return MulDiv(logical, static_cast<int>(dpi), 96);
}

} // namespace kestrin::win32
