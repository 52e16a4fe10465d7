#pragma once
// Small Win32 helpers shared by the shell integration: reading texts out of Windows, the
// extended-length form of a path as UTF-16, and the owned COM pointer.
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace kestrin::win32 {

// The class name of a window, read into 128 UTF-16 units, as text (unpaired surrogates
// replaced). Empty when it cannot be read.
[[nodiscard]] std::string window_class_name(HWND window);

// UTF-16 units up to the first NUL (or count) as text, unpaired surrogates replaced.
[[nodiscard]] std::string units_to_text(const wchar_t* units, std::size_t count);

// The extended-length form of a path, as UTF-16 for a file-system call.
[[nodiscard]] std::wstring long_path_wide(std::string_view path);

// True when the path names an existing folder; a link is followed to what it points at.
[[nodiscard]] bool is_existing_directory(std::string_view path);

// Fetches and releases the error information that a failing COM call may leave behind on
// this thread, unread, so that it does not linger.
void drop_com_error_info() noexcept;

// An owned reference to a COM object, released when it goes out of scope.
template <typename T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() noexcept {
        if (object_ != nullptr) {
            object_->Release();
            object_ = nullptr;
        }
    }
    [[nodiscard]] T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // For the out-parameter of a call that hands over a new reference.
    [[nodiscard]] T** put() noexcept {
        reset();
        return &object_;
    }
    [[nodiscard]] void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

private:
    T* object_ = nullptr;
};

} // namespace kestrin::win32
