#pragma once
// Serving the page inside the web view: every request of the page's origin is answered from
// the embedded page files, with the same lookup, content types and content-security policy as
// under the browser host, and plain (decompressed) bodies, since the web view does not decode
// a Content-Encoding of a response made by the host. Requests of any other origin get a
// refusal and nothing of the page.
#include "config/embedded_assets.hpp"
#include "host/webview2/webview2_api.hpp"

namespace kestrin::win32::wv2 {

// The WebResourceRequested handler's work (UI thread): always puts a response on the
// arguments unless the runtime fails to give the request or to make a response; answers that
// failure's HRESULT, else S_OK.
//   200  a page file (GET; HEAD without the body)
//   403  a URI outside the page's origin
//   405  any other method
//   500  no page file answers the path
HRESULT answer_page_request(const EmbeddedAssets& assets, ICoreWebView2Environment* environment,
                            ICoreWebView2WebResourceRequestedEventArgs* args);

} // namespace kestrin::win32::wv2
