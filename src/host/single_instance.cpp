#include "host/single_instance.hpp"

#include <shellapi.h>

#include <cstdint>
#include <string>
#include <utility>

#include "host/wide_text.hpp"
#include "util/utf.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace kestrin::win32 {
namespace {

// How long a later launch looks for the running instance's window, and the pause between two
// looks.
constexpr ULONGLONG kFindWindowMs = 5000;
constexpr DWORD kRetryPauseMs = 50;

// UTF-8, or the WTF-8 form that keeps a Windows name's unpaired surrogates (a pair must be
// one four-byte sequence); no NUL, which no argument or folder can hold.
bool is_name_text(std::string_view text) {
    bool after_high_surrogate = false;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const std::size_t n = decode_utf8_at(text, pos, cp, true);
        if (n == 0 || cp == 0) {
            return false;
        }
        const bool high = cp >= 0xD800 && cp <= 0xDBFF;
        const bool low = cp >= 0xDC00 && cp <= 0xDFFF;
        if (low && after_high_surrogate) {
            return false;
        }
        after_high_surrogate = high;
        pos += n;
    }
    return true;
}

const std::string* name_text(const json::Value& value) {
    const std::string* text = value.raw_string();
    return text != nullptr && is_name_text(*text) ? text : nullptr;
}

// What became of one hand-over sent to the running instance's window.
enum class Delivery : std::uint8_t {
    taken,       // the window answered that it took the arguments
    refused,     // it answered that it could not read them
    quitting,    // it answered that it is quitting and takes no more launches
    window_gone, // the window was destroyed before the message reached it
    unanswered,  // no answer: the instance ended, or the bound passed (see `error`)
};

struct SendResult {
    Delivery delivery = Delivery::unanswered;
    DWORD error = ERROR_SUCCESS;
};

// Sends the hand-over and waits for the answer while the receiving thread lives, up to the
// bound. No "abort if hung": a busy UI thread is not a reason to give up on it.
SendResult send_hand_over(HWND target, const std::string& payload, DWORD bound_ms) {
    COPYDATASTRUCT data{};
    data.dwData = kHandOverMagic;
    data.cbData = static_cast<DWORD>(payload.size());
    data.lpData = const_cast<char*>(payload.data());
    DWORD_PTR answer = 0;
    SetLastError(ERROR_SUCCESS);
    if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                            SMTO_NORMAL | SMTO_ERRORONEXIT, bound_ms, &answer) != 0) {
        if (answer == static_cast<DWORD_PTR>(kHandOverQuitting)) {
            return {Delivery::quitting, ERROR_SUCCESS};
        }
        return {answer != FALSE ? Delivery::taken : Delivery::refused, ERROR_SUCCESS};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_WINDOW_HANDLE) {
        return {Delivery::window_gone, error};
    }
    return {Delivery::unanswered, error};
}

std::string unanswered_text(DWORD error, DWORD bound_ms) {
    if (error == ERROR_TIMEOUT) {
        return "the running instance did not take this launch's arguments within " +
               std::to_string(bound_ms / 1000) + " s";
    }
    // The instance ended (or this launch may not send to it) before it took them.
    return "the running instance did not take this launch's arguments (os error " +
           std::to_string(error) + ")";
}

// The process that owns the window, opened to wait for its end before the hand-over is sent (so
// the handle cannot name a later process that reused the id); empty when it cannot be opened.
UniqueHandle window_process(HWND window) {
    DWORD pid = 0;
    if (GetWindowThreadProcessId(window, &pid) == 0 || pid == 0) {
        return UniqueHandle();
    }
    return UniqueHandle(OpenProcess(SYNCHRONIZE, FALSE, pid));
}

ULONGLONG remaining_ms(ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    return now < deadline ? deadline - now : 0;
}

} // namespace

MutexClaim mutex_claim(bool got_handle, DWORD error) noexcept {
    if (got_handle) {
        return error == ERROR_ALREADY_EXISTS ? MutexClaim::exists : MutexClaim::created;
    }
    return error == ERROR_ACCESS_DENIED ? MutexClaim::exists : MutexClaim::failed;
}

std::string encode_hand_over(const LaunchHandOver& hand_over) {
    json::Writer writer;
    writer.begin_object().key("args").begin_array();
    for (const std::string& arg : hand_over.args) {
        writer.string(arg);
    }
    writer.end_array().key("cwd").string(hand_over.cwd).end_object();
    return writer.take();
}

std::optional<LaunchHandOver> decode_hand_over(std::string_view data) {
    if (data.size() > kMaxHandOverBytes) {
        return std::nullopt;
    }
    // Lax strings: names may hold unpaired surrogates (WTF-8); each text is checked below.
    json::ParseOptions options;
    options.lax_skipped_strings = true;
    const std::optional<json::Value> root = json::parse(data, options);
    if (!root || !root->is_object() || !root->keys_are_utf8() || root->size() != 2 ||
        root->count("args") != 1 || root->count("cwd") != 1) {
        return std::nullopt;
    }
    const json::Array* args = root->find("args")->as_array();
    const std::string* cwd = name_text(*root->find("cwd"));
    if (args == nullptr || args->empty() || cwd == nullptr) {
        return std::nullopt;
    }
    LaunchHandOver out;
    out.args.reserve(args->size());
    for (const json::Value& arg : *args) {
        const std::string* text = name_text(arg);
        if (text == nullptr) {
            return std::nullopt;
        }
        out.args.push_back(*text);
    }
    out.cwd = *cwd;
    return out;
}

SingleInstance::~SingleInstance() {
    if (hwnd_ != nullptr) {
        if (GetWindowThreadProcessId(hwnd_, nullptr) == GetCurrentThreadId()) {
            DestroyWindow(hwnd_);
            UnregisterClassW(class_name_.c_str(), instance_);
        } else {
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        }
        hwnd_ = nullptr;
    }
}

SingleInstance::Role SingleInstance::claim(HINSTANCE instance, std::wstring_view name,
                                           const LaunchHandOver& this_launch,
                                           std::function<void(LaunchHandOver)> on_second_instance,
                                           DWORD answer_bound_ms) {
    if (mutex_ || name.empty()) {
        return Role::failed;
    }
    const std::wstring id(name);
    const std::wstring mutex_name = L"Local\\" + id;
    const std::string payload = encode_hand_over(this_launch);
    ULONGLONG deadline = GetTickCount64() + kFindWindowMs;
    // Set when the running instance first answers that it is quitting: how long this launch
    // waits for it to end.
    ULONGLONG quitting_deadline = 0;
    bool foreground_allowed = false;
    for (;;) {
        UniqueHandle mutex(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
        const MutexClaim state = mutex_claim(static_cast<bool>(mutex), GetLastError());
        if (state == MutexClaim::failed) {
            return Role::failed;
        }
        if (state == MutexClaim::created) {
            mutex_ = std::move(mutex);
            break;
        }
        if (!foreground_allowed) {
            // The running instance brings its window up for this launch; the launch the user
            // just started holds the right to the foreground and passes it on.
            AllowSetForegroundWindow(ASFW_ANY);
            foreground_allowed = true;
        }
        // Message-only windows are found only through HWND_MESSAGE.
        HWND target = FindWindowExW(HWND_MESSAGE, nullptr, id.c_str(), nullptr);
        if (target != nullptr) {
            const UniqueHandle process = window_process(target);
            const SendResult sent = send_hand_over(target, payload, answer_bound_ms);
            switch (sent.delivery) {
            case Delivery::taken:
                return Role::handed_over;
            case Delivery::refused:
                failure_ = "the running instance refused this launch's arguments";
                return Role::not_taken;
            case Delivery::unanswered:
                failure_ = unanswered_text(sent.error, answer_bound_ms);
                return Role::not_taken;
            case Delivery::window_gone:
                // The instance is ending: look again, and become the first once it is gone.
                deadline = GetTickCount64() + kFindWindowMs;
                break;
            case Delivery::quitting:
                // It ends within moments: wait for that (without its process, look again after
                // the usual pause), then take its place or hand over to whoever did.
                if (quitting_deadline == 0) {
                    quitting_deadline = GetTickCount64() + answer_bound_ms;
                }
                if (process) {
                    WaitForSingleObject(process.get(),
                                        static_cast<DWORD>(remaining_ms(quitting_deadline)));
                }
                if (remaining_ms(quitting_deadline) == 0 &&
                    (!process || WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0)) {
                    failure_ = "the running instance was quitting and did not end within " +
                               std::to_string(answer_bound_ms / 1000) + " s";
                    return Role::not_taken;
                }
                deadline = GetTickCount64() + kFindWindowMs;
                break;
            }
        }
        // Closing our handle lets the mutex go if the running instance has ended meanwhile,
        // so that the next try makes this launch the first.
        mutex.reset();
        if (GetTickCount64() >= deadline) {
            failure_ = "no window of the running instance was found to take this launch's "
                       "arguments";
            return Role::not_taken;
        }
        Sleep(kRetryPauseMs);
    }

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &SingleInstance::window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = id.c_str();
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        mutex_.reset();
        return Role::failed;
    }
    instance_ = instance;
    class_name_ = id;
    on_second_instance_ = std::move(on_second_instance);
    hwnd_ = CreateWindowExW(0, id.c_str(), id.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            instance, this);
    if (hwnd_ == nullptr) {
        // Without a window no later launch could reach this one: let the next be the first.
        mutex_.reset();
        return Role::failed;
    }
    // A launch at a lower integrity level than this instance (a normal Explorer verb while this
    // instance runs elevated) may still hand over; the message's contents are checked as any
    // other's. Where the system has no such filter nothing changes.
    ChangeWindowMessageFilterEx(hwnd_, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
    return Role::first;
}

LRESULT CALLBACK SingleInstance::window_proc(HWND hwnd, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr || message != WM_COPYDATA) {
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    try {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (data == nullptr || data->dwData != kHandOverMagic || data->cbData > kMaxHandOverBytes ||
            (data->cbData > 0 && data->lpData == nullptr)) {
            return kHandOverRefused;
        }
        // The sender's data is valid only while this message is handled: copy it first.
        const std::string bytes(static_cast<const char*>(data->lpData), data->cbData);
        std::optional<LaunchHandOver> hand_over = decode_hand_over(bytes);
        if (!hand_over) {
            return kHandOverRefused;
        }
        if (self->quitting_ && self->quitting_()) {
            // What this instance took now would die with it: the later launch waits for it
            // to end and starts afresh instead.
            return kHandOverQuitting;
        }
        // Answer now: the later launch may end while this one acts on what it sent.
        ReplyMessage(kHandOverTaken);
        if (self->on_second_instance_) {
            self->on_second_instance_(std::move(*hand_over));
        }
        return kHandOverTaken;
    } catch (...) {
        return kHandOverRefused;
    }
}

LaunchHandOver current_launch() {
    LaunchHandOver launch;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    const UniqueLocal owner(reinterpret_cast<HLOCAL>(argv));
    if (argv != nullptr) {
        for (int i = 0; i < count; ++i) {
            launch.args.push_back(to_utf8(argv[i]));
        }
    }
    if (launch.args.empty()) {
        // The program path comes first in every hand-over.
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n =
                GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (n == 0) {
                path.clear();
                break;
            }
            if (n < path.size()) {
                path.resize(n);
                break;
            }
            path.resize(path.size() * 2);
        }
        launch.args.push_back(to_utf8(path));
    }
    std::wstring cwd;
    for (DWORD size = MAX_PATH;;) {
        cwd.assign(size, L'\0');
        const DWORD n = GetCurrentDirectoryW(size, cwd.data());
        if (n == 0) {
            cwd.clear();
            break;
        }
        if (n < size) {
            cwd.resize(n);
            break;
        }
        size = n; // n counts the terminating NUL when the buffer was too small
    }
    launch.cwd = to_utf8(cwd);
    return launch;
}

} // namespace kestrin::win32
