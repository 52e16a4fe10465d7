#pragma once
// The browser host started in place of a web view that cannot show the page, and what the
// window says about it.
//
// At start-up a browser host that cannot start either leaves the program with no page at all,
// and the program ends. Once the program runs (the web view failed later, perhaps with
// transfers under way) ending would break those transfers off: the program stays in the tray,
// and the window, which shows no page now, says why in its status text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/browser/browser_host.hpp"

namespace kestrin::win32 {

enum class FallbackMoment : std::uint8_t { startup, running };

struct FallbackOutcome {
    std::unique_ptr<BrowserHost> host; // serving; null when it could not start
    std::string status_text;           // the window's status text from now on (UTF-8)
    // Only when the host could not start at start-up: the failure text the program ends with.
    std::optional<std::string> fatal;
};

// Starts a browser host with these parts; `why` says why the window shows no page itself.
[[nodiscard]] FallbackOutcome start_browser_fallback(EmbeddedAssets assets, PageHandlers handlers,
                                                     UiPost post, BrowserHostOptions options,
                                                     std::string_view why, FallbackMoment moment);

} // namespace kestrin::win32
