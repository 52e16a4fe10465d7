#pragma once
// The process's real implementations of the seam (Win32). Each is stateless and lives for
// the whole process; the references may be shared by every thread.
#include "sys/file_system.hpp"
#include "sys/system.hpp"
#include "sys/volumes.hpp"

namespace kestrin::win32 {

[[nodiscard]] const FileSystem& real_file_system() noexcept;
[[nodiscard]] const Volumes& real_volumes() noexcept;
[[nodiscard]] const System& real_system() noexcept;

} // namespace kestrin::win32
