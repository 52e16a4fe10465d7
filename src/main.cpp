// Entry point of the Windows program. For now it only builds the application context; the
// start-up sequence (app_main) is wired in here as the application layer grows.
#include <windows.h>

#include "config/app_config.hpp"
#include "host/default_window_icon.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const kestrin::AppContext context = kestrin::build_app_context(
        kestrin::embedded_assets(), kestrin::win32::load_default_window_icon);
    return context.assets.get("/index.html") ? 0 : 101;
}
