// A library with thread-local storage of its own, loaded with dlopen, so
// that each thread gets its block of it from malloc on first use, as with
// Mesa's driver in llvmpipe's threads.
namespace {
thread_local char block[16];
}

extern "C" char* touchThreadLocalBlock()
{
    ++block[0];
    return block;
}
