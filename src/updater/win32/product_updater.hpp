#pragma once
// The program's updater: the compiled-in feed and key, WinHTTP and the Windows install step.
// Tests of the whole program point it at a feed on this computer through KESTRIN_UPDATE_FEED
// (an https address of 127.0.0.1 or [::1] only; its download must be there too).
#include <functional>

#include "sys/system.hpp"
#include "updater/updater_component.hpp"

namespace kestrin::win32 {

// Builds an updater at every call. `request_exit` is the host's exit path, asked once the
// installer runs.
[[nodiscard]] UpdaterFactory product_updater_factory(const System& system,
                                                     std::function<void()> request_exit);

} // namespace kestrin::win32
