// Asks for far more memory than any machine has; the program's rule ends the process.
#include <cstdio>
#include <new>

int main() {
    volatile std::size_t huge = std::size_t{1} << 50;
    char* p = new char[huge];
    p[0] = 1;
    std::printf("allocation succeeded at %p\n", static_cast<void*>(p));
    return 0;
}
