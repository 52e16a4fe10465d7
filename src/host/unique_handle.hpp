#pragma once
// Owners for the host's kernel and USER handles: each closes or destroys its handle once.
#include <windows.h>

#include <utility>

namespace kestrin::win32 {

// A handle of the kind Close, Destroy and Free functions take; Traits::close(h) releases it.
template <class Handle, class Traits> class UniqueResource {
public:
    UniqueResource() noexcept = default;
    explicit UniqueResource(Handle h) noexcept : h_(h) {}
    UniqueResource(UniqueResource&& other) noexcept : h_(std::exchange(other.h_, Handle{})) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.h_, Handle{}));
        }
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { reset(); }

    [[nodiscard]] Handle get() const noexcept { return h_; }
    [[nodiscard]] explicit operator bool() const noexcept { return h_ != Handle{}; }
    void reset(Handle h = Handle{}) noexcept {
        if (h_ != Handle{}) {
            Traits::close(h_);
        }
        h_ = h;
    }
    [[nodiscard]] Handle release() noexcept { return std::exchange(h_, Handle{}); }

private:
    Handle h_{};
};

struct KernelHandleTraits {
    static void close(HANDLE h) noexcept { CloseHandle(h); }
};
struct GdiObjectTraits {
    static void close(HGDIOBJ h) noexcept { DeleteObject(h); }
};
struct MenuTraits {
    static void close(HMENU h) noexcept { DestroyMenu(h); }
};
struct LocalMemoryTraits {
    static void close(HLOCAL h) noexcept { LocalFree(h); }
};

// A kernel handle; null (not INVALID_HANDLE_VALUE) means none.
using UniqueHandle = UniqueResource<HANDLE, KernelHandleTraits>;
using UniqueGdiObject = UniqueResource<HGDIOBJ, GdiObjectTraits>;
using UniqueMenu = UniqueResource<HMENU, MenuTraits>;
using UniqueLocal = UniqueResource<HLOCAL, LocalMemoryTraits>;

} // namespace kestrin::win32
