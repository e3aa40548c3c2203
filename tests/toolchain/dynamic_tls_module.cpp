// A library with thread-local storage of its own, loaded with dlopen, so
// that each thread gets its block of it from malloc on first use, as with
// Mesa's driver in llvmpipe's threads. The block holds the only pointer to
// a heap block of its thread's.
#include <cstdlib>

namespace {
thread_local void* held[2];
}

extern "C" void* holdInThreadLocalBlock()
{
    held[0] = std::malloc(1000);
    return static_cast<void*>(held);
}

extern "C" void releaseThreadLocalBlock()
{
    std::free(held[0]);
    held[0] = nullptr;
}
