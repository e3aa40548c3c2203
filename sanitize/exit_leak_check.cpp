// The sanitized viewer's leak check, made at exit but while GL is loaded.
//
// An exit handler of its own, registered right after glutInit: exit
// handlers run last-registered first, so it runs before freeglut's (which
// closes the display) and Mesa's, with the window, the context and every
// Mesa module still there. What Mesa still holds is then reachable, and what
// it lost is named by its library and suppressed (tests/lsan.supp); a leak
// of ours is reported and fails the run.
//
// When a window manager closes the window, freeglut destroys the window and
// its context and closes the display before it calls exit, so by the exit
// handler Mesa's modules are gone and its blocks cannot be named. The
// check is then made in the window's close callback, which freeglut calls
// first, while all is still there; the leak checker checks once, so the
// exit handler's call does nothing after it.
#include <GL/freeglut.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// The leak checker's entry point, as <sanitizer/lsan_interface.h> declares
// it; that header comes with the compiler's runtime, not with the system.
extern "C" void __lsan_do_leak_check();  // NOLINT(bugprone-reserved-identifier)

namespace {

void checkLeaksWhileGlIsLoaded()
{
    __lsan_do_leak_check();
}

}  // namespace

// The viewer's call to glutInit binds to this definition, in the executable
// itself, ahead of libglut's, which it then calls.
extern "C" void glutInit(int* argc, char** argv)
{
    using Init = void (*)(int*, char**);
    auto glutsOwn = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "glutInit"));
    if (glutsOwn == nullptr) {
        std::fprintf(stderr, "velsidra (sanitizer build): libglut's glutInit not found\n");
        std::abort();
    }
    glutsOwn(argc, argv);
    std::atexit(checkLeaksWhileGlIsLoaded);
}

// The same for glutCreateWindow: the close callback goes on the new window,
// the viewer's one.
extern "C" int glutCreateWindow(const char* title)
{
    using Create = int (*)(const char*);
    auto glutsOwn = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "glutCreateWindow"));
    if (glutsOwn == nullptr) {
        std::fprintf(stderr, "velsidra (sanitizer build): libglut's glutCreateWindow not found\n");
        std::abort();
    }
    int window = glutsOwn(title);
    glutCloseFunc(checkLeaksWhileGlIsLoaded);
    return window;
}
