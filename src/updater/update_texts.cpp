/*
 * Builds the updater's failure texts that carry a value. Each is a full sentence ending in a full
 * stop, because it reaches the tooltip unchanged.
 */
#include "updater/update_texts.hpp"

namespace kestrin {

std::string feed_malformed_text(std::string_view what) {
    return "The update feed is malformed: " + std::string(what) + ".";
}

std::string http_status_text(std::uint32_t status) {
    return "The update server answered with status " + std::to_string(status) + ".";
}

std::string network_error_text(std::uint32_t code) {
    std::string what;
    // Five codes get their own words, and 12157 and 12175 share one. Any other code, say 12030,
    // gives "Couldn't reach the update server (network error 12030)."
    switch (code) {
    case 12002:
        what = "timed out";
        break;
    case 12007:
        what = "server name not resolved";
        break;
    case 12029:
        what = "cannot connect";
        break;
    case 12156:
        what = "redirect refused";
        break;
    case 12157:
    case 12175:
        what = "secure connection failed";
        break;
    default:
        what = "network error " + std::to_string(code);
        break;
    }
    return "Couldn't reach the update server (" + what + ").";
}

std::string installer_start_text(std::string_view reason) {
    return "Couldn't start the installer: " + std::string(reason) + ".";
}

} // namespace kestrin
