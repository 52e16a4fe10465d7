#pragma once
// The one switch of the Ctrl+V takeover that the rest of the program touches: the atomic mirror
// of Settings.takeover. Start-up and the settings command write it; the keyboard hook reads it
// at every candidate key press, so a change takes effect at the next Ctrl+V without restarting
// anything. Portable on purpose: the application layer builds natively and sets it there too.
#include <atomic>

namespace kestrin {

// Off until start-up mirrors the stored setting into it.
inline std::atomic<bool> TAKEOVER_ENABLED{false};

} // namespace kestrin
