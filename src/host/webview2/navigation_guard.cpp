#include "host/webview2/navigation_guard.hpp"

#include "host/com_ptr.hpp"
#include "host/webview2/page_origin.hpp"

namespace kestrin::win32::wv2 {

bool guard_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
    if (args == nullptr) {
        return false;
    }
    CoTaskString uri;
    if (SUCCEEDED(args->get_Uri(uri.put())) && uri.get() != nullptr && is_own_page_uri(uri.get())) {
        return true;
    }
    // A URI that cannot be read is not known to be ours either.
    (void)args->put_Cancel(TRUE);
    return false;
}

void refuse_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    if (args != nullptr) {
        (void)args->put_Handled(TRUE);
    }
}

} // namespace kestrin::win32::wv2
