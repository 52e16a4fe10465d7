// The UI thread's loop: posting from any thread, order, quitting, modal loops and handlers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/ui_loop.hpp"

namespace kestrin::win32 {
namespace {

HINSTANCE module() {
    return GetModuleHandleW(nullptr);
}

// Pumps this thread's messages the way a dialog or menu does, until `done` is set.
void nested_modal_loop(const bool& done) {
    MSG msg{};
    while (!done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

TEST(UiLoop, HostWindowIsHiddenOffTheTaskbarAndSurvivesACloseRequest) {
    UiLoop loop;
    ASSERT_TRUE(loop.create(module()));
    HWND hwnd = loop.window();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(loop.on_ui_thread());
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
    EXPECT_EQ(GetParent(hwnd), nullptr); // top level: it receives "TaskbarCreated"
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST(UiLoop, WorkFromFourThreadsRunsOnTheUiThreadInEachThreadsOrder) {
    UiLoop loop;
    ASSERT_TRUE(loop.create(module()));
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::vector<int>> seen(kThreads); // touched on the UI thread only
    int finished = 0;
    int off_ui_thread = 0;
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const bool posted = loop.post([&, t, i] {
                    if (!loop.on_ui_thread()) {
                        ++off_ui_thread;
                    }
                    seen[t].push_back(i);
                    if (i == kEach - 1 && ++finished == kThreads) {
                        loop.quit(7);
                    }
                });
                if (!posted) {
                    ++refused;
                }
            }
        });
    }
    // The loop runs while the threads are still posting.
    EXPECT_EQ(loop.run(), 7);
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(off_ui_thread, 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach)) << "thread " << t;
        for (int i = 0; i < kEach; ++i) {
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
        }
    }
}

TEST(UiLoop, PostingReturnsWhileTheUiThreadIsNotPumping) {
    UiLoop loop;
    ASSERT_TRUE(loop.create(module()));
    std::vector<int> order;
    // The poster is joined before the loop runs: a post that waited for the UI thread would
    // never return.
    std::thread poster([&] {
        for (int i = 0; i < 2000; ++i) {
            (void)loop.post([&order, i] { order.push_back(i); });
        }
        loop.quit(0);
    });
    poster.join();
    EXPECT_EQ(loop.run(), 0);
    ASSERT_EQ(order.size(), 2000u);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(order[i], i);
    }
}

// A dialog or menu opened by posted work runs its own message loop; work posted meanwhile
// must still run, and in posting order: what was queued before it first.
TEST(UiLoop, WorkPostedDuringAModalLoopKeepsPostingOrder) {
    UiLoop loop;
    ASSERT_TRUE(loop.create(module()));
    std::vector<std::string> order;
    bool later_ran = false;
    std::thread poster;
    ASSERT_TRUE(loop.post([&] {
        order.push_back("modal start");
        poster = std::thread([&] {
            (void)loop.post([&] {
                order.push_back("posted during the modal loop");
                later_ran = true;
            });
        });
        nested_modal_loop(later_ran);
        order.push_back("modal end");
        loop.quit(0);
    }));
    ASSERT_TRUE(loop.post([&] { order.push_back("queued before the modal loop"); }));
    EXPECT_EQ(loop.run(), 0);
    poster.join();
    const std::vector<std::string> expected{"modal start", "queued before the modal loop",
                                            "posted during the modal loop", "modal end"};
    EXPECT_EQ(order, expected);
}

TEST(UiLoop, ThrowingWorkDoesNotEndTheLoop) {
    UiLoop loop;
    ASSERT_TRUE(loop.create(module()));
    bool after = false;
    ASSERT_TRUE(loop.post([] { throw std::runtime_error("work failed"); }));
    ASSERT_TRUE(loop.post([] { throw 42; }));
    ASSERT_TRUE(loop.post([&] {
        after = true;
        loop.quit(3);
    }));
    EXPECT_EQ(loop.run(), 3);
    EXPECT_TRUE(after);
}

TEST(UiLoop, QuitFromAnotherThreadEndsRunAndLaterPostsAreRefused) {
    UiLoop loop;
    ASSERT_TRUE(loop.create(module()));
    std::thread quitter([&] { loop.quit(-9); });
    EXPECT_EQ(loop.run(), -9);
    quitter.join();
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    EXPECT_FALSE(loop.post([token = std::move(token)] {}));
    EXPECT_TRUE(watch.expired()); // the refused work is not kept anywhere
}

TEST(UiLoop, MessageHandlersAnswerUntilRemovedAndNeverSeeTheLoopsOwnMessages) {
    UiLoop loop;
    ASSERT_TRUE(loop.create(module()));
    constexpr UINT kProbe = WM_APP + 0x300;
    int own_messages_seen = 0;
    const std::size_t probe =
        loop.add_message_handler([&](UINT message, WPARAM wparam, LPARAM, LRESULT& result) {
            if (message == UiLoop::kRunPostedMessage || message == UiLoop::kQuitMessage) {
                ++own_messages_seen;
            }
            if (message != kProbe) {
                return false;
            }
            result = static_cast<LRESULT>(wparam) + 1;
            return true;
        });
    // A second handler that throws: the window procedure swallows it.
    const std::size_t thrower =
        loop.add_message_handler([&](UINT message, WPARAM, LPARAM, LRESULT&) -> bool {
            if (message == kProbe + 1) {
                throw std::runtime_error("handler failed");
            }
            return false;
        });
    EXPECT_NE(probe, thrower);
    EXPECT_EQ(SendMessageW(loop.window(), kProbe, 41, 0), 42);
    EXPECT_EQ(SendMessageW(loop.window(), kProbe + 1, 0, 0), 0);
    ASSERT_TRUE(loop.post([&] { loop.quit(0); }));
    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(own_messages_seen, 0);
    loop.remove_message_handler(probe);
    EXPECT_EQ(SendMessageW(loop.window(), kProbe, 41, 0), 0);
}

} // namespace
} // namespace kestrin::win32
