/*
 * Finds the user32 DPI calls by name at run time and uses the newest one that answers. The
 * awareness setter tries per-monitor version 2, then version 1, then the older system-wide call.
 * The DPI query asks the window, then the system, then the screen device context, and finally
 * falls back to 96.
 */
#include "host/dpi.hpp"

namespace kestrin::win32 {
namespace {

template <class Fn> Fn user32_function(const char* name) noexcept {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    // A missing module and a missing export both come out as a null pointer, which every caller
    // tests.
    if (user32 == nullptr) {
        return nullptr;
    }
    FARPROC proc = GetProcAddress(user32, name);
    // Through void(*)(): the one function-pointer type every other one converts from cleanly.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

} // namespace

void enable_per_monitor_dpi_awareness() noexcept {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    if (const auto set_context = user32_function<SetContext>("SetProcessDpiAwarenessContext")) {
        // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, then _PER_MONITOR_AWARE.
        if (set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))) ||
            set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3)))) {
            return;
        }
        // Access denied means the awareness was already fixed, so the older call is skipped; any
        // other failure still tries it.
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            return; // already set, by a manifest or an earlier call
        }
    }
    using SetAware = BOOL(WINAPI*)();
    if (const auto set_aware = user32_function<SetAware>("SetProcessDPIAware")) {
        (void)set_aware();
    }
}

UINT window_dpi(HWND hwnd) noexcept {
    using ForWindow = UINT(WINAPI*)(HWND);
    using ForSystem = UINT(WINAPI*)();
    // Looked up once per process, on the first call.
    static const ForWindow for_window = user32_function<ForWindow>("GetDpiForWindow");
    static const ForSystem for_system = user32_function<ForSystem>("GetDpiForSystem");
    if (hwnd != nullptr && for_window != nullptr) {
        // GetDpiForWindow gives 0 for a handle it cannot use, so 0 falls through to the next
        // source.
        if (const UINT dpi = for_window(hwnd); dpi != 0) {
            return dpi;
        }
    }
    if (for_system != nullptr) {
        if (const UINT dpi = for_system(); dpi != 0) {
            return dpi;
        }
    }
    if (HDC screen = GetDC(nullptr); screen != nullptr) {
        const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        if (dpi > 0) {
            return static_cast<UINT>(dpi);
        }
    }
    return 96;
}

} // namespace kestrin::win32
