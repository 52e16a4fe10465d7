#pragma once
// The two read buffers of the verification, owned by a thread that copies files (a copy worker,
// or the job thread for the large files) for as long as it copies, so that a verified file
// costs only its reads.
#include <cstddef>
#include <memory>

namespace kestrin {

// Most bytes the verification reads from each side in one round.
inline constexpr std::size_t VERIFY_CHUNK = 4u * 1024 * 1024;

// Not shared between threads. Owned as an ordinary object by the code that runs the thread's
// files and freed when that code returns, before the thread ends: a thread_local with a
// destructor would be destroyed by the MinGW runtime after the thread's emulated TLS block has
// been freed, which corrupts the heap whenever a copying thread ends.
class VerifyBuffers {
public:
    struct Pair {
        char* first;
        char* second;
    };

    VerifyBuffers() = default;
    VerifyBuffers(const VerifyBuffers&) = delete;
    VerifyBuffers& operator=(const VerifyBuffers&) = delete;
    VerifyBuffers(VerifyBuffers&&) noexcept = default;
    VerifyBuffers& operator=(VerifyBuffers&&) noexcept = default;
    ~VerifyBuffers() = default;

    // Two buffers of at least `size` bytes each. They are made on the first call and made anew
    // only for a size above every earlier one (then somewhat larger, up to VERIFY_CHUNK, so
    // that files of growing sizes do not each cost a new pair). They hold whatever the last
    // file left: every byte compared must have been read first.
    [[nodiscard]] Pair get(std::size_t size);

    // The size the buffers have now; 0 before the first call.
    [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

private:
    std::unique_ptr<char[]> first_;
    std::unique_ptr<char[]> second_;
    std::size_t capacity_ = 0;
};

} // namespace kestrin
