// Entry point of the Windows program: everything happens in app_main.
#include <windows.h>

#include "program/app_main.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return kestrin::win32::app_main();
}
