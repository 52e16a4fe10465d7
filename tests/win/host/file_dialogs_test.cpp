// The folder and file pickers: shown on the UI thread for a waiting worker, and cancelling
// them chooses nothing. The dialog is found by its title and closed as a user would.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/file_dialogs.hpp"
#include "host/ui_loop.hpp"

namespace kestrin::win32 {
namespace {

// Waits (bounded) for a top-level window with this title, then cancels it as the Cancel
// button would; false when no such window appeared.
bool cancel_dialog_titled(const wchar_t* title) {
    for (int attempt = 0; attempt < 1200; ++attempt) { // at most about a minute
        if (HWND dialog = FindWindowW(nullptr, title); dialog != nullptr) {
            return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0) != 0;
        }
        Sleep(50);
    }
    return false;
}

TEST(FileDialogs, CancellingTheFolderPickerChoosesNothing) {
    UiLoop loop;
    ASSERT_TRUE(loop.create(GetModuleHandleW(nullptr)));
    std::optional<std::string> chosen{"not yet"};
    bool ran_on_worker = false;
    std::thread worker([&] {
        ran_on_worker = !loop.on_ui_thread();
        chosen = pick_folder(loop, "Choose a folder");
        loop.quit(0);
    });
    bool found = false;
    std::thread user([&] { found = cancel_dialog_titled(L"Choose a folder"); });
    EXPECT_EQ(loop.run(), 0);
    worker.join();
    user.join();
    EXPECT_TRUE(ran_on_worker);
    EXPECT_TRUE(found) << "no window titled \"Choose a folder\" appeared";
    EXPECT_EQ(chosen, std::nullopt);
}

TEST(FileDialogs, CancellingTheFilePickerChoosesNothing) {
    UiLoop loop;
    ASSERT_TRUE(loop.create(GetModuleHandleW(nullptr)));
    std::vector<std::string> chosen{"not yet"};
    std::thread worker([&] {
        chosen = pick_files(loop, "Choose files");
        loop.quit(0);
    });
    bool found = false;
    std::thread user([&] { found = cancel_dialog_titled(L"Choose files"); });
    EXPECT_EQ(loop.run(), 0);
    worker.join();
    user.join();
    EXPECT_TRUE(found) << "no window titled \"Choose files\" appeared";
    EXPECT_TRUE(chosen.empty());
}

TEST(FileDialogs, NothingIsChosenOnceTheLoopHasEnded) {
    UiLoop loop;
    ASSERT_TRUE(loop.create(GetModuleHandleW(nullptr)));
    loop.quit(0);
    EXPECT_EQ(loop.run(), 0);
    std::optional<std::string> folder{"not yet"};
    std::vector<std::string> files{"not yet"};
    // From a worker: the post is refused, so neither waits.
    std::thread([&] {
        folder = pick_folder(loop, "Choose a folder");
        files = pick_files(loop, "Choose files");
    }).join();
    EXPECT_EQ(folder, std::nullopt);
    EXPECT_TRUE(files.empty());
}

} // namespace
} // namespace kestrin::win32
