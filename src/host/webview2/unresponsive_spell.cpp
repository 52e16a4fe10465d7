/*
 * A spell begins at its first report, or anew after a pause longer than gap_ or after end(). Only
 * the first report at least limit_ after that start returns true.
 */
#include "host/webview2/unresponsive_spell.hpp"

namespace kestrin::win32::wv2 {

bool UnresponsiveSpell::report(Clock::time_point now) noexcept {
    if (!start_ || now - last_ > gap_) {
        start_ = now;
        reloaded_ = false;
    }
    last_ = now;
    if (reloaded_ || now - *start_ < limit_) {
        return false;
    }
    reloaded_ = true;
    return true;
}

} // namespace kestrin::win32::wv2
