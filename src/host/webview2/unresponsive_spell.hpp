#pragma once
// When a page whose renderer reports itself unresponsive is reloaded. The runtime repeats that
// report every few seconds for as long as the renderer does not answer, and a machine under
// heavy load (a copier's disks at full use) makes a healthy page miss its deadlines too; a
// reload throws the page's state away. So a spell of reports must last a long time before the
// page is reloaded, and it is reloaded once per spell.
#include <chrono>
#include <optional>

namespace kestrin::win32::wv2 {

class UnresponsiveSpell {
public:
    using Clock = std::chrono::steady_clock;

    // Reports further apart than `gap` belong to different spells.
    UnresponsiveSpell(Clock::duration limit, Clock::duration gap) noexcept
        : limit_(limit), gap_(gap) {}

    // One "unresponsive" report at `now`; true when the page is to be reloaded now.
    [[nodiscard]] bool report(Clock::time_point now) noexcept;

    // The page answered (a message from it, a finished load): the spell is over.
    void end() noexcept { start_.reset(); }

private:
    Clock::duration limit_;
    Clock::duration gap_;
    std::optional<Clock::time_point> start_;
    Clock::time_point last_{};
    bool reloaded_ = false;
};

} // namespace kestrin::win32::wv2
