#pragma once
// Keeping the web view on the page: a navigation to anywhere outside the page's origin (a
// link, a file the page failed to catch when dropped) is cancelled, and no pop-up window is
// ever opened.
#include "host/webview2/webview2_api.hpp"

namespace kestrin::win32::wv2 {

// NavigationStarting (UI thread): cancels every navigation whose URI is not of the page's
// origin. True when the navigation goes ahead.
bool guard_navigation(ICoreWebView2NavigationStartingEventArgs* args);

// NewWindowRequested (UI thread): marks the request handled without giving it a window, which
// refuses it.
void refuse_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);

} // namespace kestrin::win32::wv2
