#pragma once
// The bridge script that every web-view backend puts into the page before the page's own
// script (source: bridge.js beside this file, compiled in at build time).
#include <string_view>

namespace kestrin::win32 {

[[nodiscard]] std::string_view bridge_script() noexcept;

} // namespace kestrin::win32
