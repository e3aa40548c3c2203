// The frame probe (see frame_probe.h): wraps glXSwapBuffers, hands each call
// on to libGL, and notes the frame where the environment asks.
#include "frame_probe.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using SwapFunction = void (*)(Display*, GLXDrawable);

SwapFunction realSwap = nullptr;
ProbePage* page = nullptr;
int logFd = -1;
bool exitAtFirstSwap = false;
// Milliseconds the first swap is held back; 0 for none.
long firstDelayMs = 0;

ProbePage* mapPage(const char* path)
{
    // Non-blocking, and only a regular file mapped: a FIFO or a device
    // named here must not hold up the viewer's start.
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    void* mapped = mmap(nullptr, sizeof(ProbePage), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return mapped == MAP_FAILED ? nullptr : static_cast<ProbePage*>(mapped);
}

// Everything is set up at load time, so the first frame pays nothing for it.
__attribute__((constructor)) void setUpProbe()
{
    exitAtFirstSwap = std::getenv(VELSIDRA_PROBE_EXIT_ENV) != nullptr;
    if (const char* delay = std::getenv(VELSIDRA_PROBE_FIRST_DELAY_ENV)) {
        firstDelayMs = std::max(0L, std::strtol(delay, nullptr, 10));
    }
    if (const char* path = std::getenv(VELSIDRA_PROBE_PAGE_ENV)) {
        page = mapPage(path);
    }
    if (const char* path = std::getenv(VELSIDRA_FRAME_LOG_ENV)) {
        logFd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    realSwap = reinterpret_cast<SwapFunction>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
}

// The viewport the frame was drawn with and the size of what it is shown in.
void logFrame(Display* dpy, GLXDrawable drawable)
{
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    XGetGeometry(dpy, drawable, &root, &x, &y, &width, &height, &border, &depth);
    char line[128];
    int n = std::snprintf(line, sizeof line, "%d %d %d %d %u %u\n", viewport[0], viewport[1],
                          viewport[2], viewport[3], width, height);
    if (n > 0) {
        // One write per line, so the reader never sees half of one.
        ssize_t written = write(logFd, line, static_cast<std::size_t>(n));
        static_cast<void>(written);
    }
}

void countSwap(Display* dpy)
{
    std::uint64_t swaps = page->swaps.load(std::memory_order_relaxed);
    if (swaps == 0) {
        // The first picture counts once the server holds it, not when the
        // request leaves; one round trip, once per process.
        XSync(dpy, False);
        page->firstSwapNs.store(monotonicNs(), std::memory_order_relaxed);
    }
    page->lastSwapNs.store(monotonicNs(), std::memory_order_relaxed);
    page->swaps.store(swaps + 1, std::memory_order_release);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(Display* dpy,
                                                                      GLXDrawable drawable)
{
    if (realSwap == nullptr) {
        realSwap = reinterpret_cast<SwapFunction>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
    }
    if (firstDelayMs > 0) {
        timespec held{firstDelayMs / 1000, (firstDelayMs % 1000) * 1000000L};
        nanosleep(&held, nullptr);
        firstDelayMs = 0;
    }
    if (logFd >= 0) {
        logFrame(dpy, drawable);
    }
    realSwap(dpy, drawable);
    if (exitAtFirstSwap) {
        XSync(dpy, False);
        _exit(0);
    }
    if (page != nullptr) {
        countSwap(dpy);
    }
}
