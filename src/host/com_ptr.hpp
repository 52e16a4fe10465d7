#pragma once
// An owning COM interface pointer: Release()s once, on destruction or reset.
#include <objbase.h>

#include <utility>

namespace kestrin::win32 {

template <class Interface> class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ~ComPtr() { reset(); }

    [[nodiscard]] Interface* get() const noexcept { return p_; }
    Interface* operator->() const noexcept { return p_; }
    [[nodiscard]] explicit operator bool() const noexcept { return p_ != nullptr; }

    // For out-parameters: releases what is held and gives the slot to fill.
    [[nodiscard]] Interface** put() noexcept {
        reset();
        return &p_;
    }
    [[nodiscard]] void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

    void reset() noexcept {
        if (p_ != nullptr) {
            std::exchange(p_, nullptr)->Release();
        }
    }

private:
    Interface* p_ = nullptr;
};

// A string the system allocated with CoTaskMemAlloc.
class CoTaskString {
public:
    CoTaskString() noexcept = default;
    CoTaskString(const CoTaskString&) = delete;
    CoTaskString& operator=(const CoTaskString&) = delete;
    ~CoTaskString() { CoTaskMemFree(p_); }

    [[nodiscard]] const wchar_t* get() const noexcept { return p_; }
    [[nodiscard]] wchar_t** put() noexcept {
        CoTaskMemFree(std::exchange(p_, nullptr));
        return &p_;
    }

private:
    wchar_t* p_ = nullptr;
};

} // namespace kestrin::win32
