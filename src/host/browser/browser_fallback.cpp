/*
 * Starts a browser host in place of a web view that cannot show the page, and turns the result
 * into the window's status text. On success the text points to the host's page address and the
 * host is kept; on failure the text gives both reasons, and a fatal text is set only at start-up.
 */
#include "host/browser/browser_fallback.hpp"

#include <utility>

namespace kestrin::win32 {

FallbackOutcome start_browser_fallback(EmbeddedAssets assets, PageHandlers handlers, UiPost post,
                                       BrowserHostOptions options, std::string_view why,
                                       FallbackMoment moment) {
    FallbackOutcome outcome;
    auto host = std::make_unique<BrowserHost>(assets, std::move(handlers), std::move(post),
                                              std::move(options));
    // On failure the host goes out of scope here, so outcome.host stays null.
    if (std::optional<std::string> error = host->start()) {
        if (moment == FallbackMoment::startup) {
            outcome.fatal = "the page channel could not start: " + *error;
        }
        outcome.status_text = "The window cannot show the page: " + std::string(why) +
                              ". The page cannot be opened in a browser either: " + *error +
                              ". Transfers go on; the program stays in the tray.";
        return outcome;
    }
    outcome.status_text =
        "Open " + host->page_url() +
        " in a browser on this computer. The window cannot show the page: " + std::string(why) +
        ".";
    // Moved only after page_url() was read above, since host is null once moved.
    outcome.host = std::move(host);
    return outcome;
}

} // namespace kestrin::win32
