// The viewer with one leak of our own planted in it: the program's own
// window, GL state and callbacks, and on the first frame, after drawing it,
// a block whose only pointer is dropped; then a normal exit, or, with
// VELSIDRA_PLANTED_LEAK_STAY set, on until the window is closed (by Esc or a
// window manager). The memory checks must report this block, and nothing
// else: Mesa's own leaks are suppressed by library, ours never are.
#include <cstdlib>

#include "gl_headers.h"
#include "scene.h"
#include "window_setup.h"

namespace {

// Volatile, so the compiler keeps the allocation and the store that loses it.
void* volatile planted = nullptr;

// Not inlined, so the leak's stack names it.
[[gnu::noinline]] void plantedLeak()
{
    planted = std::malloc(48);
    planted = nullptr;
}

void drawThenLeak()
{
    static bool leaked = false;
    drawScene();
    if (!leaked) {
        plantedLeak();
        leaked = true;
    }
    if (std::getenv("VELSIDRA_PLANTED_LEAK_STAY") == nullptr) {
        std::exit(0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    openWindow(&argc, argv);
    registerCallbacks();
    glutDisplayFunc(drawThenLeak);
    glutMainLoop();
    return 0;
}
