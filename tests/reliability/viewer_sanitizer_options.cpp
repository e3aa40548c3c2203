// Linked into the viewer in the sanitizer build only.
//
// The viewer checks for leaks at its exit, but earlier than the sanitizer
// would: the sanitizer's own check comes after every exit handler, and by
// then freeglut's handler (registered in glutInit) has closed the display,
// and with it Mesa 22 has unloaded its driver, so what the driver still held
// would show up as leaks in an "<unknown module>" that no suppression can
// name. So the check is an exit handler of its own, registered right after
// glutInit: exit handlers run last-registered first, so it runs before
// freeglut's and Mesa's, with the window, the context and every Mesa module
// still there. What Mesa still holds is then reachable, and what it lost is
// named by its library and suppressed (tests/lsan.supp); a leak of ours is
// reported and fails the run. Every other ASan and UBSan check stays as it
// is, and the environment can still override these options.
#include <GL/freeglut.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// The leak checker's entry point, as <sanitizer/lsan_interface.h> declares
// it; that header is among GCC's own, where clang-tidy does not look.
extern "C" void __lsan_do_leak_check();  // NOLINT(bugprone-reserved-identifier)

// The names are the sanitizer runtime's own hook and GLUT's entry point.
extern "C" const char* __asan_default_options()  // NOLINT(bugprone-reserved-identifier)
{
    return "leak_check_at_exit=0";
}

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
