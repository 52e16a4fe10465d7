// The process-wide values: set once, the loaded takeover mirrored before anything runs.
#include <gtest/gtest.h>

#include "app/process.hpp"
#include "app_fakes.hpp"

namespace kestrin::testing {
namespace {

// Checks that process_links points at the process-wide globals, and that install_core installs one
// Core, which later calls return unchanged.
TEST(Process, InstallCoreSetsCoreOnceAndMirrorsTakeover) {
    FakeShell shell;
    FakeEngine engine;
    FakeStores stores;
    CoreLinks links = process_links();
    EXPECT_EQ(links.app_handle, &APP_HANDLE);
    EXPECT_EQ(links.takeover_enabled, &TAKEOVER_ENABLED);
    EXPECT_EQ(links.takeover_menu_item, &TAKEOVER_MENU_ITEM);
    links.shell = &shell;
    links.engine = &engine;
    links.stores = &stores;
    links.version = "1.1.1";

    Settings s;
    s.takeover = false;
    s.threads = 3;
    // Set opposite to s.takeover, so the false read back below can only come from install_core
    // copying the loaded setting.
    TAKEOVER_ENABLED.store(true);
    Core& first = install_core(links, s, {});
    EXPECT_FALSE(TAKEOVER_ENABLED.load());
    EXPECT_EQ(&core(), &first);
    EXPECT_EQ(first.settings.threads, 3u);

    // A second install with default settings returns the first Core, whose threads value of 3
    // stays.
    Core& second = install_core(links, Settings{}, {});
    EXPECT_EQ(&second, &first);
    EXPECT_EQ(core().settings.threads, 3u);
}

TEST(Process, SetOnceKeepsTheFirstValue) {
    FakeHost a;
    FakeHost b;
    HostSlot slot;
    EXPECT_EQ(slot.get(), nullptr);
    EXPECT_TRUE(slot.set(&a));
    // A later set is refused and leaves the first pointer in place.
    EXPECT_FALSE(slot.set(&b));
    EXPECT_EQ(slot.get(), &a);
}

} // namespace
} // namespace kestrin::testing
