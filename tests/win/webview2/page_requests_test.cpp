// The request handler with fake runtime objects: page files of the page's origin are served
// with the page-serving rules (lookup and fallback, content types, the policy on HTML only,
// plain bodies), every other origin, scheme or method is refused, and each response is made
// by the environment and put on the arguments with balanced references.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/embedded_assets.hpp"
#include "config/page_serving.hpp"
#include "fake_com.hpp"
#include "host/webview2/page_requests.hpp"
#include "host/wide_text.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace kestrin::win32::wv2 {
namespace {

using testing::co_string;
using testing::Fake;
using testing::Held;
using testing::Ledger;

class FakeRequest final : public Fake<ICoreWebView2WebResourceRequest> {
public:
    FakeRequest(std::wstring uri, std::wstring method)
        : uri_(std::move(uri)), method_(std::move(method)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_string(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        *method = co_string(method_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override {
        return E_NOTIMPL;
    }

private:
    std::wstring uri_;
    std::wstring method_;
};

// What the environment was asked to make: status, reason, header block and the body read back
// from the stream it was given.
struct Made {
    int status = 0;
    std::wstring reason;
    std::wstring headers;
    std::optional<std::string> body; // none: no stream
};

class FakeResponse final : public Fake<ICoreWebView2WebResourceResponse> {
public:
    HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }
};

class FakeEnvironment final : public Fake<ICoreWebView2Environment> {
public:
    explicit FakeEnvironment(Ledger& ledger) : ledger_(ledger) {}
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        Made made;
        made.status = status;
        made.reason = reason != nullptr ? reason : L"";
        made.headers = headers != nullptr ? headers : L"";
        if (content != nullptr) {
            std::string body;
            char buffer[4096];
            ULONG got = 0;
            while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) {
                body.append(buffer, got);
            }
            made.body = body;
        }
        made_.push_back(std::move(made));
        *response = ledger_.hand_out<FakeResponse>("response")->get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(IUnknown*,
                                                             EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
        return E_NOTIMPL;
    }

    std::vector<Made> made_;

private:
    Ledger& ledger_;
};

class FakeRequestArgs final : public Fake<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit FakeRequestArgs(ICoreWebView2WebResourceRequest* request) { request_.set(request); }
    void drop_held() override {
        request_.drop();
        response.drop();
    }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        request_.get()->AddRef();
        *request = request_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
        ++responses_put;
        response.set(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT*) override {
        return E_NOTIMPL;
    }

    Held<ICoreWebView2WebResourceResponse> response;
    int responses_put = 0;

private:
    Held<ICoreWebView2WebResourceRequest> request_;
};

struct Served {
    HRESULT hr = E_FAIL;
    Made made;
    int responses_put = 0;
};

class PageRequests : public ::testing::Test {
protected:
    ~PageRequests() override { ledger.expect_balanced(); }

    Served serve(const std::wstring& uri, const std::wstring& method = L"GET",
                 const EmbeddedAssets& assets = embedded_assets()) {
        FakeRequest* request = ledger.make<FakeRequest>("request", uri, method);
        FakeRequestArgs* args = ledger.make<FakeRequestArgs>("args", request->get());
        FakeEnvironment* environment = ledger.make<FakeEnvironment>("environment", ledger);
        Served served;
        served.hr = answer_page_request(assets, environment->get(), args->get());
        served.responses_put = args->responses_put;
        EXPECT_LE(environment->made_.size(), 1u);
        if (!environment->made_.empty()) {
            served.made = environment->made_.front();
        }
        return served;
    }

    static std::string file(std::string_view key) {
        const auto bytes = embedded_assets().get(key);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }

    static std::string header(const Made& made, std::string_view name) {
        const std::string block = to_utf8(made.headers);
        const std::string prefix = std::string(name) + ": ";
        std::size_t at = 0;
        while (at < block.size()) {
            std::size_t end = block.find("\r\n", at);
            if (end == std::string::npos) {
                end = block.size();
            }
            const std::string line = block.substr(at, end - at);
            if (line.starts_with(prefix)) {
                return line.substr(prefix.size());
            }
            at = end + 2;
        }
        return "<none>";
    }

    Ledger ledger;
};

TEST_F(PageRequests, PageFilesAreServedByThePageRules) {
    struct Case {
        const wchar_t* uri;
        std::string_view key;
        std::string_view type;
    };
    const Case cases[] = {
        {L"https://kestrin.example/", "/index.html", "text/html; charset=utf-8"},
        {L"https://kestrin.example", "/index.html", "text/html; charset=utf-8"},
        {L"https://kestrin.example/index.html", "/index.html", "text/html; charset=utf-8"},
        {L"https://kestrin.example/index.html?v=2#top", "/index.html", "text/html; charset=utf-8"},
        {L"https://kestrin.example/app.css", "/app.css", "text/css; charset=utf-8"},
        {L"https://kestrin.example/app.js", "/app.js", "text/javascript; charset=utf-8"},
        {L"https://kestrin.example/app%2Ejs", "/app.js", "text/javascript; charset=utf-8"},
        {L"HTTPS://Kestrin.Example/app.css", "/app.css", "text/css; charset=utf-8"},
        {L"https://kestrin.example/history", "/index.html", "text/html; charset=utf-8"},
        {L"https://kestrin.example/App.js", "/index.html", "text/html; charset=utf-8"},
    };
    for (const Case& c : cases) {
        const Served served = serve(c.uri);
        const std::string what = to_utf8(c.uri);
        EXPECT_EQ(served.hr, S_OK) << what;
        EXPECT_EQ(served.responses_put, 1) << what;
        EXPECT_EQ(served.made.status, 200) << what;
        EXPECT_EQ(served.made.reason, L"OK") << what;
        EXPECT_EQ(served.made.body, file(c.key)) << what;
        EXPECT_EQ(header(served.made, "Content-Type"), c.type) << what;
        EXPECT_EQ(header(served.made, "Content-Encoding"), "<none>") << what;
        EXPECT_EQ(header(served.made, "Cache-Control"), "no-store") << what;
        EXPECT_EQ(header(served.made, "X-Content-Type-Options"), "nosniff") << what;
        const std::string policy = header(served.made, "Content-Security-Policy");
        if (c.key == "/index.html") {
            EXPECT_EQ(policy, *serve_page_request(embedded_assets(), "/")->content_security_policy)
                << what;
            EXPECT_NE(policy.find("script-src 'self' 'sha256-"), std::string::npos) << what;
        } else {
            EXPECT_EQ(policy, "<none>") << what;
        }
    }
}

TEST_F(PageRequests, HeadGetsTheHeadersWithoutABody) {
    const Served served = serve(L"https://kestrin.example/index.html", L"HEAD");
    EXPECT_EQ(served.made.status, 200);
    EXPECT_FALSE(served.made.body.has_value());
    EXPECT_NE(header(served.made, "Content-Security-Policy"), "<none>");
}

TEST_F(PageRequests, OtherOriginsAndMethodsGetNothingOfThePage) {
    struct Case {
        const wchar_t* uri;
        const wchar_t* method;
        int status;
    };
    const Case cases[] = {
        {L"https://elsewhere.example/index.html", L"GET", 403},
        {L"https://kestrin.example.evil.com/index.html", L"GET", 403},
        {L"https://kestrin.example@evil.com/index.html", L"GET", 403},
        {L"https://kestrin.example:444/index.html", L"GET", 403},
        {L"http://kestrin.example/index.html", L"GET", 403},
        {L"file:///C:/Windows/win.ini", L"GET", 403},
        {L"https://kestrin.example/index.html", L"POST", 405},
        {L"https://kestrin.example/app.js", L"PUT", 405},
        {L"https://kestrin.example/app.js", L"get", 405},
    };
    const std::string page = file("/index.html");
    for (const Case& c : cases) {
        const Served served = serve(c.uri, c.method);
        const std::string what = to_utf8(c.uri) + " " + to_utf8(c.method);
        EXPECT_EQ(served.hr, S_OK) << what;
        EXPECT_EQ(served.responses_put, 1) << what;
        EXPECT_EQ(served.made.status, c.status) << what;
        EXPECT_EQ(header(served.made, "Content-Type"), "text/plain; charset=utf-8") << what;
        EXPECT_EQ(header(served.made, "Content-Security-Policy"), "<none>") << what;
        ASSERT_TRUE(served.made.body.has_value()) << what;
        EXPECT_EQ(served.made.body->find("<html"), std::string::npos) << what;
        if (c.status == 405) {
            EXPECT_EQ(header(served.made, "Allow"), "GET, HEAD") << what;
        }
    }
}

TEST_F(PageRequests, APathNoPageFileAnswersIsAnError) {
    static constexpr EmbeddedFile kNoFiles[1] = {};
    static constexpr EmbeddedTable kEmpty{kNoFiles, 0, {}, {}};
    const Served served =
        serve(L"https://kestrin.example/index.html", L"GET", EmbeddedAssets(kEmpty));
    EXPECT_EQ(served.made.status, 500);
    EXPECT_EQ(served.made.reason, L"Internal Server Error");
    EXPECT_EQ(served.made.body, "No page file answers this path.");
}

} // namespace
} // namespace kestrin::win32::wv2

#pragma GCC diagnostic pop
