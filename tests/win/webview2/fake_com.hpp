#pragma once
// Small COM objects standing in for the WebView2 runtime's, owned by a Ledger that checks the
// code under test's reference counting: nothing is deleted by Release (an extra Release is
// seen, not a crash), and at the end every object must be back to the references it should
// have (1 for an object the test holds, 0 for one a fake handed out to the code).
#include <objbase.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/webview2/webview2_api.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace kestrin::win32::wv2::testing {

class FakeBase {
public:
    FakeBase() = default;
    FakeBase(const FakeBase&) = delete;
    FakeBase& operator=(const FakeBase&) = delete;
    virtual ~FakeBase() = default;
    // Lets go of the references this fake holds to others (at the end of a test).
    virtual void drop_held() {}

    long refs = 1;
    long expected_refs = 1;
    std::string name;
};

class Ledger {
public:
    // A fake the test holds (one reference, which it keeps).
    template <class T, class... A> T* make(std::string name, A&&... args) {
        auto object = std::make_unique<T>(std::forward<A>(args)...);
        object->name = std::move(name);
        T* raw = object.get();
        objects_.push_back(std::move(object));
        return raw;
    }
    // A fake handed to the code under test with its one reference, which the code must release.
    template <class T, class... A> T* hand_out(std::string name, A&&... args) {
        T* raw = make<T>(std::move(name), std::forward<A>(args)...);
        raw->expected_refs = 0;
        return raw;
    }

    // Every object at the references it should have, after the fakes let go of theirs.
    void expect_balanced() {
        for (const auto& object : objects_) {
            object->drop_held();
        }
        for (const auto& object : objects_) {
            EXPECT_EQ(object->refs, object->expected_refs) << object->name;
        }
    }

private:
    std::vector<std::unique_ptr<FakeBase>> objects_;
};

// IUnknown for a fake of interface I; QueryInterface answers IUnknown, I and the extra IIDs
// given (bases of I, which share its pointer).
template <class I> class Fake : public FakeBase, public I {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == I::kIid) {
            return answer(out);
        }
        for (const GUID& extra : extra_iids) {
            if (iid == extra) {
                return answer(out);
            }
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        --refs;
        return refs < 0 ? 0 : static_cast<ULONG>(refs);
    }

    I* get() { return static_cast<I*>(this); }
    std::vector<GUID> extra_iids;

private:
    HRESULT answer(void** out) {
        *out = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }
};

// A string the runtime would allocate for an LPWSTR* out-parameter.
inline LPWSTR co_string(std::wstring_view text) {
    auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out != nullptr) {
        std::copy(text.begin(), text.end(), out);
        out[text.size()] = L'\0';
    }
    return out;
}

// Holds one reference to another COM object, for a fake that keeps what it was given.
template <class T> class Held {
public:
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() = default; // released by drop(), at the end of a test, never here
    void set(T* p) {
        if (p != nullptr) {
            p->AddRef();
        }
        drop();
        p_ = p;
    }
    void drop() {
        if (p_ != nullptr) {
            std::exchange(p_, nullptr)->Release();
        }
    }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

} // namespace kestrin::win32::wv2::testing

#pragma GCC diagnostic pop
