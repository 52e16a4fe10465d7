// The paste worker's handling of one request and its loop over the channel.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "shellx/takeover.hpp"

namespace kestrin::win32 {
namespace {

// The handle is only a tag here: ScriptedSteps turns it back into the same number for its log, so
// fake_window(7) shows up as "find 7".
HWND fake_window(std::uintptr_t value) {
    return reinterpret_cast<HWND>(value);
}

// Stands in for the paste steps. Each override appends one entry to log and returns its scripted
// field, so a test sees which steps ran and in what order. reinject only logs.
class ScriptedSteps final : public PasteSteps {
public:
    // These defaults describe an existing folder that accepts writes, so every check passes unless
    // a case changes a field.
    std::optional<std::string> folder = "C:\\Target";
    bool directory = true;
    bool writable = true;
    std::vector<std::string> log;

    std::optional<std::string> find_folder(HWND window) override {
        log.push_back("find " + std::to_string(reinterpret_cast<std::uintptr_t>(window)));
        return folder;
    }
    bool is_directory(const std::string& path) override {
        log.push_back("dir " + path);
        return directory;
    }
    bool can_write(const std::string& path) override {
        log.push_back("probe " + path);
        return writable;
    }
    void reinject() override { log.push_back("reinject"); }
};

enum class Handler { accepts, declines, throws };

// Each case decides where the chain stops. The expected log ends with reinject right after the
// failing check. Only a handler that returns true leaves reinject out, as in "taken".
TEST(PasteWorker, SendsCtrlVBackWheneverAStepOrTheHandlerDeclines) {
    const struct {
        const char* name;
        std::optional<std::string> folder;
        bool directory;
        bool writable;
        Handler handler;
        std::vector<std::string> log;
    } cases[] = {
        {"taken",
         "C:\\Target",
         true,
         true,
         Handler::accepts,
         {"find 7", "dir C:\\Target", "probe C:\\Target", "handler C:\\Target"}},
        {"no folder (virtual view or Shell unavailable)",
         std::nullopt,
         true,
         true,
         Handler::accepts,
         {"find 7", "reinject"}},
        {"not a folder",
         "C:\\Target",
         false,
         true,
         Handler::accepts,
         {"find 7", "dir C:\\Target", "reinject"}},
        {"not writable",
         "C:\\Target",
         true,
         false,
         Handler::accepts,
         {"find 7", "dir C:\\Target", "probe C:\\Target", "reinject"}},
        {"clipboard without files",
         "C:\\Target",
         true,
         true,
         Handler::declines,
         {"find 7", "dir C:\\Target", "probe C:\\Target", "handler C:\\Target", "reinject"}},
        {"handler fails",
         "C:\\Target",
         true,
         true,
         Handler::throws,
         {"find 7", "dir C:\\Target", "probe C:\\Target", "handler C:\\Target", "reinject"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSteps steps;
        steps.folder = c.folder;
        steps.directory = c.directory;
        steps.writable = c.writable;
        const Handler handler = c.handler;
        // The callback writes to the same log, so its entry falls after the probe and before any
        // reinject. The throwing case expects reinject and then reaches the EXPECT_EQ, so
        // handle_paste_request must not let the handler's exception escape.
        const PasteCallback callback = [&](std::string folder) {
            steps.log.push_back("handler " + folder);
            if (handler == Handler::throws) {
                throw std::runtime_error("handler failed");
            }
            return handler == Handler::accepts;
        };
        handle_paste_request(fake_window(7), callback, steps);
        EXPECT_EQ(steps.log, c.log);
    }
}

// The requests are queued and the sender is dropped before the worker starts. The worker therefore
// finds a closed channel that still holds a backlog. It must drain that backlog and then return
// instead of blocking.
TEST(PasteWorker, HandlesRequestsInArrivalOrderUntilTheChannelCloses) {
    auto [sender, receiver] = make_channel<HWND>();
    // The numbers are sent out of numeric order, so the expected log shows arrival order rather
    // than sorted order.
    for (std::uintptr_t window : {3, 1, 2}) {
        ASSERT_TRUE(sender.send(fake_window(window)));
    }
    { const PasteSender closing = std::move(sender); }

    ScriptedSteps steps;
    std::vector<std::string> handled;
    // The callback always accepts, so no reinject entry appears for any of the three requests.
    paste_worker(
        std::move(receiver),
        [&](std::string folder) {
            handled.push_back(folder);
            return true;
        },
        steps);
    // The loop returned: the closed channel ended the worker after the queued requests.
    EXPECT_EQ(steps.log,
              (std::vector<std::string>{"find 3", "dir C:\\Target", "probe C:\\Target", "find 1",
                                        "dir C:\\Target", "probe C:\\Target", "find 2",
                                        "dir C:\\Target", "probe C:\\Target"}));
    EXPECT_EQ(handled, (std::vector<std::string>{"C:\\Target", "C:\\Target", "C:\\Target"}));
}

} // namespace
} // namespace kestrin::win32
