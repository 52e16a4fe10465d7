#include "engine/verify_buffers.hpp"

#include <algorithm>

namespace kestrin {

VerifyBuffers::Pair VerifyBuffers::get(std::size_t size) {
    if (size > capacity_) {
        const std::size_t grown = std::max(size, std::min(capacity_ * 2, VERIFY_CHUNK));
        // The old pair goes first, so the two never stand side by side in memory.
        first_.reset();
        second_.reset();
        capacity_ = 0;
        first_ = std::make_unique_for_overwrite<char[]>(grown);
        second_ = std::make_unique_for_overwrite<char[]>(grown);
        capacity_ = grown;
    }
    return Pair{first_.get(), second_.get()};
}

} // namespace kestrin
