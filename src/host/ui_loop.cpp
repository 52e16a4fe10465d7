#include "host/ui_loop.hpp"

#include <objbase.h>

#include <utility>

namespace kestrin::win32 {
namespace {

constexpr wchar_t kClassName[] = L"KestrinCopierHostWindow";

bool register_class(HINSTANCE instance, WNDPROC proc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    // A second loop in the same process (tests) finds the class already there.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

UiLoop::~UiLoop() {
    close_queue();
    if (hwnd_ != nullptr) {
        if (on_ui_thread()) {
            DestroyWindow(hwnd_);
        } else {
            // Only the UI thread can destroy its window: detach it from this object and let
            // the default close destroy it there.
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        }
        hwnd_ = nullptr;
    }
    if (com_initialized_ && on_ui_thread()) {
        CoUninitialize();
    }
}

bool UiLoop::create(HINSTANCE instance) {
    if (hwnd_ != nullptr) {
        return false;
    }
    thread_id_ = GetCurrentThreadId();
    // The file dialogs run on this thread and need a single-threaded apartment; a thread that
    // already chose another model keeps it (the dialogs may then fail and answer nothing).
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    com_initialized_ = SUCCEEDED(com);
    if (!register_class(instance, &UiLoop::window_proc)) {
        return false;
    }
    // A top-level window that is never shown: unlike a message-only window it receives
    // broadcasts such as "TaskbarCreated". The tool-window style keeps it off the taskbar.
    hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                            nullptr, instance, this);
    return hwnd_ != nullptr;
}

bool UiLoop::post(std::function<void()> work) noexcept {
    try {
        std::lock_guard<std::mutex> guard(lock_);
        if (closed_ || hwnd_ == nullptr) {
            return false;
        }
        queue_.push_back(std::move(work));
        // One wake-up message is enough for everything queued before it is handled.
        if (!wake_pending_) {
            if (!PostMessageW(hwnd_, kRunPostedMessage, 0, 0)) {
                queue_.pop_back(); // nothing would ever run it
                return false;
            }
            wake_pending_ = true;
        }
        return true;
    } catch (...) {
        return false;
    }
}

int UiLoop::run() {
    int code = 0;
    MSG msg{};
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            code = static_cast<int>(msg.wParam);
            break;
        }
        if (got == -1) {
            code = -1;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    close_queue();
    return code;
}

void UiLoop::quit(int code) noexcept {
    if (hwnd_ != nullptr) {
        PostMessageW(hwnd_, kQuitMessage, static_cast<WPARAM>(static_cast<INT_PTR>(code)), 0);
    }
}

bool UiLoop::on_ui_thread() const noexcept {
    return thread_id_ != 0 && GetCurrentThreadId() == thread_id_;
}

std::size_t UiLoop::add_message_handler(MessageHandler handler) {
    auto entry = std::make_shared<Handler>();
    entry->id = next_handler_id_++;
    entry->handle = std::move(handler);
    handlers_.push_back(entry);
    return entry->id;
}

void UiLoop::remove_message_handler(std::size_t id) {
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
        if ((*it)->id == id) {
            (*it)->removed = true;
            handlers_.erase(it);
            return;
        }
    }
}

void UiLoop::close_queue() noexcept {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
        dropped.swap(queue_);
    }
    // Dropped outside the lock: a closure's captures may post or wait on their way out.
    try {
        dropped.clear();
    } catch (...) {
    }
}

void UiLoop::run_posted() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // From here on a new post needs a new wake-up: work below may open a modal loop (a
        // dialog, a menu) that must still run what is posted meanwhile.
        wake_pending_ = false;
    }
    // One item at a time from the shared queue, so that a modal loop entered by one of them
    // runs the rest in posting order instead of overtaking it.
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (queue_.empty()) {
                return;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            work();
        } catch (...) {
            // The work answers for itself; nothing may unwind through the window procedure.
        }
    }
}

LRESULT UiLoop::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case kRunPostedMessage:
        run_posted();
        return 0;
    case kQuitMessage:
        PostQuitMessage(static_cast<int>(static_cast<INT_PTR>(wparam)));
        return 0;
    case WM_CLOSE:
        return 0; // only this object destroys its window
    default:
        break;
    }
    if (!handlers_.empty()) {
        // A handler may add or remove handlers while it runs.
        const std::vector<std::shared_ptr<Handler>> current = handlers_;
        for (const auto& entry : current) {
            if (entry->removed || !entry->handle) {
                continue;
            }
            LRESULT result = 0;
            if (entry->handle(message, wparam, lparam, result)) {
                return result;
            }
        }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK UiLoop::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<UiLoop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    try {
        return self->handle(hwnd, message, wparam, lparam);
    } catch (...) {
        return 0;
    }
}

} // namespace kestrin::win32
