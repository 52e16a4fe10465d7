/*
 * Answers the web view's resource requests from the embedded page files. answer_page_request
 * refuses a URI outside the page's origin with 403 and any method but GET or HEAD with 405. It
 * then asks serve_page_request for the file and fills an Answer from it; plain builds the short
 * text answers for the refusals and the 500. respond turns any Answer into a memory stream and a
 * header block and puts the response the environment makes on the event arguments.
 */
#include "host/webview2/page_requests.hpp"

#include <shlwapi.h>

#include <optional>
#include <string>
#include <string_view>

#include "config/page_serving.hpp"
#include "host/com_ptr.hpp"
#include "host/webview2/page_origin.hpp"
#include "host/wide_text.hpp"

namespace kestrin::win32::wv2 {
namespace {

// What one response is made from. body points at bytes owned elsewhere, a string literal or the
// served page's body, which must stay alive until respond has copied them into its stream. A null
// body means no stream at all.
struct Answer {
    int status = 200;
    std::wstring_view reason = L"OK";
    std::string content_type;
    std::optional<std::string> policy;
    std::string_view allow;
    const std::uint8_t* body = nullptr;
    std::size_t body_size = 0;
};

// Only text types get the charset: "text/css" becomes "text/css; charset=utf-8", while "image/png"
// passes unchanged.
std::string content_type_header(std::string_view type) {
    std::string out(type);
    if (type.starts_with("text/")) {
        out += "; charset=utf-8";
    }
    return out;
}

// The raw header block, one "Name: value" per line.
std::wstring header_block(const Answer& answer) {
    std::string block = "Content-Type: " + content_type_header(answer.content_type) + "\r\n";
    if (answer.policy) {
        block += std::string(kCspHeaderName) + ": " + *answer.policy + "\r\n";
    }
    if (!answer.allow.empty()) {
        block += "Allow: " + std::string(answer.allow) + "\r\n";
    }
    // Every answer gets these four, refusals included. Each earlier line ends in CRLF and this
    // last one has none, so the block never ends in an empty line.
    block += "Cache-Control: no-store\r\n"
             "X-Content-Type-Options: nosniff\r\n"
             "X-Frame-Options: DENY\r\n"
             "Referrer-Policy: no-referrer";
    return to_wide(block);
}

HRESULT respond(ICoreWebView2Environment* environment,
                ICoreWebView2WebResourceRequestedEventArgs* args, const Answer& answer) {
    // The runtime reads the body on a thread of its own: a memory stream of a copy of the
    // bytes is safe to read there.
    ComPtr<IStream> stream;
    // With no body (a HEAD, or an answer that never set one) the stream stays null and the
    // response has no content.
    if (answer.body != nullptr) {
        *stream.put() = SHCreateMemStream(answer.body, static_cast<UINT>(answer.body_size));
        if (!stream) {
            return E_OUTOFMEMORY;
        }
    }
    // Copied so that c_str() gives the null-terminated string the runtime needs; a string_view
    // need not end in one.
    const std::wstring reason(answer.reason);
    const std::wstring headers = header_block(answer);
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT made = environment->CreateWebResourceResponse(
        stream.get(), answer.status, reason.c_str(), headers.c_str(), response.put());
    if (FAILED(made)) {
        return made;
    }
    if (!response) {
        return E_UNEXPECTED;
    }
    return args->put_Response(response.get());
}

// Only the pointer to text is kept, so the text must outlive the answer; each caller here passes a
// string literal.
Answer plain(int status, std::wstring_view reason, std::string_view text) {
    Answer answer;
    answer.status = status;
    answer.reason = reason;
    answer.content_type = "text/plain";
    answer.body = reinterpret_cast<const std::uint8_t*>(text.data());
    answer.body_size = text.size();
    return answer;
}

} // namespace

// The checks run in a fixed order: origin, then method, then the file lookup. So a POST to another
// origin gets 403, not 405, and the lookup runs only for GET and HEAD of the page's origin.
HRESULT answer_page_request(const EmbeddedAssets& assets, ICoreWebView2Environment* environment,
                            ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (environment == nullptr || args == nullptr) {
        return E_POINTER;
    }
    ComPtr<ICoreWebView2WebResourceRequest> request;
    HRESULT hr = args->get_Request(request.put());
    if (FAILED(hr) || !request) {
        return FAILED(hr) ? hr : E_UNEXPECTED;
    }
    CoTaskString uri;
    CoTaskString method;
    if (FAILED(hr = request->get_Uri(uri.put())) ||
        FAILED(hr = request->get_Method(method.put()))) {
        return hr;
    }
    const std::optional<std::string> path = own_page_path(uri.get() != nullptr ? uri.get() : L"");
    if (!path) {
        return respond(environment, args, plain(403, L"Forbidden", "Not a page of this program."));
    }
    // The comparison is exact, so "get" in lowercase, or a missing method, is answered with 405.
    const std::wstring_view verb = method.get() != nullptr ? method.get() : L"";
    const bool head = verb == L"HEAD";
    if (verb != L"GET" && !head) {
        Answer answer = plain(405, L"Method Not Allowed", "Only GET and HEAD are served.");
        answer.allow = "GET, HEAD";
        return respond(environment, args, answer);
    }
    const std::optional<PageResponse> page = serve_page_request(assets, *path);
    if (!page) {
        return respond(environment, args,
                       plain(500, L"Internal Server Error", "No page file answers this path."));
    }
    Answer answer;
    answer.content_type = std::string(page->content_type);
    answer.policy = page->content_security_policy;
    if (!head) {
        // An empty file still gets a (zero-length) body.
        static constexpr std::uint8_t kNothing = 0;
        // An empty body's data() may be null, which respond would read as no body at all. Pointing
        // at kNothing with size 0 makes respond create an empty stream instead.
        answer.body = page->body.empty() ? &kNothing : page->body.data();
        answer.body_size = page->body.size();
    }
    return respond(environment, args, answer);
}

} // namespace kestrin::win32::wv2
