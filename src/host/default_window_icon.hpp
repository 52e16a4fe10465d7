#pragma once
// Loads the default window icon (icon group 32512 of the executable, at the system's large
// icon size) as RGBA pixels for the window and the tray.
#include <optional>
#include <string>

#include "config/app_config.hpp"

namespace kestrin::win32 {

// The icon of the running executable's icon group 32512, or none with the reason in error.
[[nodiscard]] std::optional<RgbaImage> load_default_window_icon(std::string& error);

} // namespace kestrin::win32
