// Loaded into the viewer with LD_PRELOAD by the resize storm: at every
// buffer swap it appends one line to $VELSIDRA_FRAME_LOG with the GL
// viewport in force and the drawable's size on the X server, so the test can
// see which viewport each frame was drawn with.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using SwapBuffers = void (*)(Display*, GLXDrawable);

int logFile()
{
    static int fd = -2;
    if (fd == -2) {
        const char* path = std::getenv("VELSIDRA_FRAME_LOG");
        fd = path == nullptr ? -1 : open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    return fd;
}

}  // namespace

extern "C" void glXSwapBuffers(Display* dpy, GLXDrawable drawable)
{
    static const auto realSwap = reinterpret_cast<SwapBuffers>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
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
    if (logFile() >= 0 && n > 0) {
        // One write per line, so the reader never sees half of one.
        ssize_t written = write(logFile(), line, static_cast<std::size_t>(n));
        static_cast<void>(written);
    }
    realSwap(dpy, drawable);
}
