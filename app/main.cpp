// Velsidra: one coloured solid shown twice, flat-shaded on the right and
// smooth-shaded on the left, so the two shading models can be compared.
//
// Keys:
//   arrows  turn the view
//   R / r   make each turn larger / smaller
//   w       toggle wireframe
//   Esc     quit (exit status 1)
#include <cstdio>

#include "gl_headers.h"
#include "window_setup.h"

int main(int argc, char** argv)
{
    openWindow(&argc, argv);
    registerCallbacks();

    std::fprintf(stdout, "Arrow keys control viewpoint.\n");
    std::fprintf(stdout, "Press \"w\" to toggle wireframe mode.\n");
    std::fprintf(stdout,
                 "Press \"R\" or \"r\" to increase or decrease rate of movement (respectively).\n");

    glutMainLoop();
    return 0;
}
