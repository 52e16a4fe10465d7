#pragma once
// The full paths of the files and folders dropped on the page: the bridge posts the drop's
// files as the message's additional objects; each that is a file object gives its path.
#include <string>
#include <vector>

#include "host/webview2/webview2_api.hpp"

namespace kestrin::win32::wv2 {

// The paths in the order dropped. Empty when the runtime is too old to carry objects with a
// message, when none came with it, or when none of them is a file object (null and other
// entries are skipped).
[[nodiscard]] std::vector<std::string>
dropped_paths(ICoreWebView2WebMessageReceivedEventArgs* args);

} // namespace kestrin::win32::wv2
