#pragma once
// A process-wide value that exists from the first instant of the process: the handle is a
// constant, and the value behind it is made on first use (thread-safe) and never destroyed, so
// detached threads that still use it while the process ends never meet a destroyed mutex.
namespace kestrin {

// Each T gets exactly one value, so every process-wide value needs a type of its own.
template <class T> struct ProcessWide {
    [[nodiscard]] T& operator*() const {
        static T* const value = new T();
        return *value;
    }
    [[nodiscard]] T* operator->() const { return &**this; }
};

} // namespace kestrin
