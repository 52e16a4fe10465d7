// The browser host in place of a web view that cannot show the page: when the port it must
// use is taken, the program ends only at start-up; later it keeps running and the window says
// why it shows no page.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/embedded_assets.hpp"
#include "host/browser/browser_fallback.hpp"

namespace kestrin::win32 {
namespace {

FallbackOutcome fall_back(std::uint16_t port, FallbackMoment moment) {
    BrowserHostOptions options;
    options.port = port;
    return start_browser_fallback(
        embedded_assets(), {}, [](std::function<void()>) { return false; }, std::move(options),
        "the web view's browser process failed 4 times", moment);
}

TEST(BrowserFallback, ABusyPortEndsTheProgramOnlyAtStartUp) {
    // Something else holds the fixed port.
    BrowserHost holder(embedded_assets(), {}, [](std::function<void()>) { return false; }, {});
    ASSERT_FALSE(holder.start());
    const std::string busy = "cannot listen on 127.0.0.1:" + std::to_string(holder.port());

    const FallbackOutcome at_start = fall_back(holder.port(), FallbackMoment::startup);
    EXPECT_FALSE(at_start.host);
    ASSERT_TRUE(at_start.fatal);
    EXPECT_TRUE(at_start.fatal->starts_with("the page channel could not start: " + busy))
        << *at_start.fatal;

    const FallbackOutcome later = fall_back(holder.port(), FallbackMoment::running);
    EXPECT_FALSE(later.host);
    EXPECT_FALSE(later.fatal) << "a running program must not end: transfers may be under way";
    EXPECT_TRUE(later.status_text.starts_with(
        "The window cannot show the page: the web view's browser process failed 4 times. "))
        << later.status_text;
    EXPECT_NE(later.status_text.find(busy), std::string::npos) << later.status_text;
}

TEST(BrowserFallback, AServingHostTellsWhereThePageIs) {
    for (const FallbackMoment moment : {FallbackMoment::startup, FallbackMoment::running}) {
        const FallbackOutcome outcome = fall_back(0, moment);
        ASSERT_TRUE(outcome.host);
        EXPECT_FALSE(outcome.fatal);
        EXPECT_EQ(outcome.status_text,
                  "Open " + outcome.host->page_url() +
                      " in a browser on this computer. The window cannot show the page: the web "
                      "view's browser process failed 4 times.");
    }
}

} // namespace
} // namespace kestrin::win32
