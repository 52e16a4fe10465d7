// The takeover switch is one variable for the whole program: the application's start-up and
// settings command write the same flag that the keyboard hook reads. Linking the application
// layer together with the shell integration here also fails if either defines a second one.
#include <gtest/gtest.h>

#include "app/process.hpp"
#include "shellx/takeover.hpp"

namespace kestrin::win32 {
namespace {

TEST(TakeoverFlag, ApplicationLinksPointAtTheFlagTheHookReads) {
    const CoreLinks links = process_links();
    ASSERT_EQ(links.takeover_enabled, &kestrin::TAKEOVER_ENABLED);
    const bool before = kestrin::TAKEOVER_ENABLED.load();
    for (const bool on : {false, true}) {
        links.takeover_enabled->store(on);
        EXPECT_EQ(kestrin::TAKEOVER_ENABLED.load(), on);
    }
    kestrin::TAKEOVER_ENABLED.store(before);
}

} // namespace
} // namespace kestrin::win32
