#pragma once
// The program's start-up: the fixed order of what must exist before the event loop runs,
// the set-up step on the event-loop thread, and the event loop itself.
#include <string>
#include <vector>

namespace kestrin::win32 {

// Exit codes: 0 for every exit the program asks for; 101 when start-up fails.
inline constexpr int kStartupFailed = 101;

// Runs the program; returns its exit code (the loop normally ends the process itself).
int app_main();

} // namespace kestrin::win32
