// Preloaded into the viewer and the floor (LD_PRELOAD) so their frames can
// be timed and counted without changing either program: it wraps
// glXSwapBuffers, hands the call on to libGL, and notes the swap on a page
// shared with the benchmark driver.
#include <GL/glx.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "probe_page.h"

namespace {

using SwapFunction = void (*)(Display*, GLXDrawable);

ProbePage* page = nullptr;
SwapFunction realSwap = nullptr;
bool exitAtFirstSwap = false;

std::uint64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

// Maps the page at load time, so the first frame pays nothing for it.
__attribute__((constructor)) void mapPage()
{
    // For profiling start-up alone (perf, callgrind): end at the first frame.
    exitAtFirstSwap = std::getenv(VELSIDRA_PROBE_EXIT_ENV) != nullptr;
    const char* path = std::getenv(VELSIDRA_PROBE_ENV);
    if (path == nullptr) {
        return;
    }
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    void* mapped = mmap(nullptr, sizeof(ProbePage), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped != MAP_FAILED) {
        page = static_cast<ProbePage*>(mapped);
    }
    realSwap = reinterpret_cast<SwapFunction>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(Display* dpy,
                                                                      GLXDrawable drawable)
{
    if (realSwap == nullptr) {
        realSwap = reinterpret_cast<SwapFunction>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
    }
    realSwap(dpy, drawable);
    if (exitAtFirstSwap) {
        XSync(dpy, False);
        _exit(0);
    }
    if (page == nullptr) {
        return;
    }
    std::uint64_t swaps = page->swaps.load(std::memory_order_relaxed);
    if (swaps == 0) {
        // The first picture counts once the server holds it, not when the
        // request leaves; one round trip, once per process.
        XSync(dpy, False);
        page->firstSwapNs.store(nowNs(), std::memory_order_relaxed);
    }
    page->lastSwapNs.store(nowNs(), std::memory_order_relaxed);
    page->swaps.store(swaps + 1, std::memory_order_release);
}
