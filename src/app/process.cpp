#include "app/process.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/core.hpp"

namespace kestrin {

SetOnce<Core> CORE;
HostSlot APP_HANDLE;
std::atomic<bool> TAKEOVER_ENABLED{true};
TrayItemSlot TAKEOVER_MENU_ITEM;

Core& core() {
    Core* c = CORE.get();
    if (c == nullptr) {
        std::fputs("core not initialised\n", stderr);
        std::fflush(stderr);
        std::abort();
    }
    return *c;
}

} // namespace kestrin
