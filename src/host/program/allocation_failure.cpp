// Linked into the program only: replaces the allocating forms of operator new so that when
// memory runs out the process ends at once with one line on the standard error stream,
// "memory allocation of {size} bytes failed", instead of unwinding a std::bad_alloc through
// code that cannot handle it. The nothrow forms still answer a null pointer. Memory comes from
// malloc and _aligned_malloc, which the run-time library's operator delete forms release.
#include <windows.h>

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void allocation_failed(std::size_t size) noexcept {
    static constexpr char kHead[] = "memory allocation of ";
    static constexpr char kTail[] = " bytes failed\n";
    char line[sizeof kHead + 20 + sizeof kTail] = {};
    std::size_t n = 0;
    for (const char c : kHead) {
        if (c != '\0') {
            line[n++] = c;
        }
    }
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + size % 10);
        size /= 10;
    } while (size != 0);
    while (count > 0) {
        line[n++] = digits[--count];
    }
    for (const char c : kTail) {
        if (c != '\0') {
            line[n++] = c;
        }
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
    RaiseFailFastException(nullptr, nullptr, 0);
    TerminateProcess(GetCurrentProcess(), 0xC0000409); // STATUS_STACK_BUFFER_OVERRUN
    std::abort();
}

void* try_allocate(std::size_t size, std::size_t alignment) noexcept {
    if (size == 0) {
        size = 1;
    }
    for (;;) {
        void* p = alignment == 0 ? std::malloc(size) : _aligned_malloc(size, alignment);
        if (p != nullptr) {
            return p;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            return nullptr;
        }
        handler();
    }
}

void* allocate(std::size_t size, std::size_t alignment) {
    void* p = try_allocate(size, alignment);
    if (p == nullptr) {
        allocation_failed(size);
    }
    return p;
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size, 0);
}
void* operator new[](std::size_t size) {
    return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t al) {
    return allocate(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al) {
    return allocate(size, static_cast<std::size_t>(al));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return try_allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return try_allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return try_allocate(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return try_allocate(size, static_cast<std::size_t>(al));
}
