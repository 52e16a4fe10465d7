#pragma once
// Fakes of what the runtime hands to the web-message handler: the message's arguments (with or
// without the second interface that carries objects), the object collection and file objects.
#include <optional>
#include <string>
#include <vector>

#include "fake_com.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace kestrin::win32::wv2::testing {

class FakeFile final : public Fake<ICoreWebView2File> {
public:
    explicit FakeFile(std::wstring path) : path_(std::move(path)) {}
    HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* value) override {
        *value = co_string(path_);
        return S_OK;
    }

private:
    std::wstring path_;
};

// Something dropped that is not a file object.
class FakeOther final : public Fake<ICoreWebView2Deferral> {
public:
    HRESULT STDMETHODCALLTYPE Complete() override { return S_OK; }
};

class FakeObjects final : public Fake<ICoreWebView2ObjectCollectionView> {
public:
    // Entries may be null.
    explicit FakeObjects(std::vector<IUnknown*> items) : items_(std::move(items)) {}
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
        *value = static_cast<UINT32>(items_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) override {
        if (index >= items_.size()) {
            return E_INVALIDARG;
        }
        *value = items_[index];
        if (*value != nullptr) {
            (*value)->AddRef();
        }
        return S_OK;
    }

private:
    std::vector<IUnknown*> items_;
};

class FakeMessageArgs final : public Fake<ICoreWebView2WebMessageReceivedEventArgs2> {
public:
    // `args2` false: the runtime knows only the first version of these arguments (before 113);
    // `objects` null: the message came without objects.
    FakeMessageArgs(std::wstring source, std::wstring json, FakeObjects* objects = nullptr,
                    bool args2 = true)
        : source_(std::move(source)), json_(std::move(json)), objects_(objects), no_args2(!args2) {
        extra_iids = {ICoreWebView2WebMessageReceivedEventArgs::kIid};
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (no_args2 && iid == ICoreWebView2WebMessageReceivedEventArgs2::kIid) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return Fake::QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
        *value = co_string(source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
        *value = co_string(json_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        *value = nullptr;
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE
    get_AdditionalObjects(ICoreWebView2ObjectCollectionView** value) override {
        ++objects_asked;
        if (objects_ == nullptr) {
            *value = nullptr;
            return E_NOINTERFACE;
        }
        objects_->AddRef();
        *value = objects_->get();
        return S_OK;
    }

    int objects_asked = 0;

private:
    std::wstring source_;
    std::wstring json_;
    FakeObjects* objects_;
    bool no_args2 = false;
};

// What the handler gives to the page's args: the args as the router sees them.
inline ICoreWebView2WebMessageReceivedEventArgs* as_args(FakeMessageArgs* args) {
    return static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args->get());
}

} // namespace kestrin::win32::wv2::testing

#pragma GCC diagnostic pop
