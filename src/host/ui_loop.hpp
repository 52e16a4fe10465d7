#pragma once
// The event loop of the user-interface thread, and posting work to it from any thread.
//
// Work is posted to a hidden top-level window of the host (not to the thread), so that a
// modal loop on the UI thread (a file dialog, a tray menu) still runs it. The same window
// receives the tray icon's messages and the taskbar's "TaskbarCreated" broadcast, which a
// message-only window would not.
//
// create() also enters the calling thread into a single-threaded COM apartment: the system's
// file dialogs, shown on the UI thread, need one.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrin::win32 {

class UiLoop {
public:
    UiLoop() = default;
    UiLoop(const UiLoop&) = delete;
    UiLoop& operator=(const UiLoop&) = delete;
    ~UiLoop();

    // Creates the hidden host window on the calling thread, which becomes the UI thread, and
    // initialises COM there as a single-threaded apartment. Call once.
    [[nodiscard]] bool create(HINSTANCE instance);

    // Queues the work for the UI thread and returns at once (any thread; never waits for the
    // UI thread). Work runs in the order it was posted. False when the loop is gone.
    bool post(std::function<void()> work) noexcept;

    // Runs the message loop until quit(); returns the exit code given to quit(). Work still
    // queued then is dropped without running, and later posts answer false.
    int run();
    // Ends run() with this code (posted, so work posted before it runs first; any thread).
    void quit(int code) noexcept;

    [[nodiscard]] bool on_ui_thread() const noexcept;
    // The hidden host window (owner of the tray icon and its menu).
    [[nodiscard]] HWND window() const noexcept { return hwnd_; }

    // A handler for messages of the host window that are not the loop's own (tray callbacks,
    // "TaskbarCreated"); answers true when it handled the message. UI thread only.
    // The answer identifies the handler for remove_message_handler.
    using MessageHandler = std::function<bool(UINT, WPARAM, LPARAM, LRESULT&)>;
    std::size_t add_message_handler(MessageHandler handler);
    // UI thread; a handler removed while a message is being handled is not called again.
    void remove_message_handler(std::size_t id);

    // The messages of the host window that belong to the loop itself; a handler never sees them.
    static constexpr UINT kRunPostedMessage = WM_APP + 1;
    static constexpr UINT kQuitMessage = WM_APP + 2;

private:
    struct Handler {
        std::size_t id = 0;
        MessageHandler handle;
        bool removed = false;
    };

    static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void run_posted();
    void close_queue() noexcept;

    HWND hwnd_ = nullptr;
    DWORD thread_id_ = 0;
    bool com_initialized_ = false;
    std::mutex lock_;
    std::deque<std::function<void()>> queue_;
    bool wake_pending_ = false; // a kRunPostedMessage is on its way
    bool closed_ = false;
    std::vector<std::shared_ptr<Handler>> handlers_;
    std::size_t next_handler_id_ = 1;
};

} // namespace kestrin::win32
