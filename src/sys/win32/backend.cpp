// The process's real implementations of the seam.
#include "sys/win32/backend.hpp"

#include "sys/win32/file_system.hpp"
#include "sys/win32/system.hpp"
#include "sys/win32/volumes.hpp"

namespace kestrin::win32 {

// A function-local static is built on the first call, with initialization the language makes
// thread-safe, and stays until the process ends; all three getters use this pattern.
const FileSystem& real_file_system() noexcept {
    static const Win32FileSystem instance;
    return instance;
}

const Volumes& real_volumes() noexcept {
    static const Win32Volumes instance;
    return instance;
}

const System& real_system() noexcept {
    static const Win32System instance;
    return instance;
}

} // namespace kestrin::win32
