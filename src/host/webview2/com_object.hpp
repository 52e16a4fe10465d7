#pragma once
// The COM objects this host hands to the runtime: real reference counting (the runtime keeps
// its references until Close or until an event is removed), QueryInterface for IUnknown and
// the one implemented interface, and handlers that never let a C++ exception cross into the
// runtime.
#include <objbase.h>

#include <atomic>
#include <exception>
#include <functional>
#include <utility>

#include "host/com_ptr.hpp"

// The interfaces have no virtual destructor (see webview2_api.hpp); ComObject has its own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace kestrin::win32::wv2 {

// The reference count and QueryInterface of one interface; `delete this` at the last Release.
template <class Interface> class ComObject : public Interface {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == Interface::kIid) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> refs_{1};
};

// A handler interface whose Invoke runs a function. Exceptions end at the boundary (the call
// answers S_OK: the runtime has nothing to do with our failure).
template <class Interface, class... Args> class Handler final : public ComObject<Interface> {
public:
    using Implemented = Interface;
    using Function = std::function<HRESULT(Args...)>;
    explicit Handler(Function fn) : fn_(std::move(fn)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            return fn_ ? fn_(args...) : S_OK;
        } catch (...) {
            return S_OK;
        }
    }

private:
    ~Handler() override = default;

    Function fn_;
};

// A new handler object of the Handler type H, owned by the answer (one reference).
template <class H>
[[nodiscard]] ComPtr<typename H::Implemented> make_handler(typename H::Function fn) {
    ComPtr<typename H::Implemented> out;
    *out.put() = new H(std::move(fn));
    return out;
}

// Asks an object for another of its interfaces; an empty pointer when it has none.
template <class Interface, class From> [[nodiscard]] ComPtr<Interface> query(From* from) {
    ComPtr<Interface> out;
    if (from == nullptr || FAILED(from->QueryInterface(Interface::kIid, out.put_void()))) {
        out.reset();
    }
    return out;
}

// Takes a reference to an object handed in by the runtime (an argument of a callback).
template <class Interface> [[nodiscard]] ComPtr<Interface> hold(Interface* object) {
    ComPtr<Interface> out;
    if (object != nullptr) {
        object->AddRef();
        *out.put() = object;
    }
    return out;
}

} // namespace kestrin::win32::wv2

#pragma GCC diagnostic pop
