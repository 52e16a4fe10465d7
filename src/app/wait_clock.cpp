#include "app/wait_clock.hpp"

#include <thread>

namespace kestrin {

namespace {

class SteadyWaitClock final : public WaitClock {
public:
    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::now();
    }
    void sleep_for(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

} // namespace

WaitClock& steady_wait_clock() {
    static SteadyWaitClock clock; // stateless: safe to use from detached threads at exit
    return clock;
}

} // namespace kestrin
