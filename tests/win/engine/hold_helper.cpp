// A second process for the end-to-end tests of sources that cannot be read: keeps a file or a
// folder open sharing nothing, as a tool that locks what it works on does, so that nobody else
// can read the file or list the folder. Prints "held" once it holds it and lets go when its
// standard input ends.
//   engine_hold_helper <path>
#include <windows.h>

#include <cstdio>

#include "sys/win32/handles.hpp"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: engine_hold_helper <path>\n", stderr);
        return 2;
    }
    // Backup semantics let a folder open too.
    const kestrin::win32::UniqueHandle held(CreateFileW(
        argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!held) {
        std::printf("cannot open: %lu\n", GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    char buffer[64];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
           read > 0) {
    }
    return 0;
}
