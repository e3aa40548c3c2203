// A real GLUT window with the viewer's own GL set-up, on a private X server,
// for tests that drive the program's callbacks in-process.
#ifndef VELSIDRA_TESTS_GL_WINDOW_H
#define VELSIDRA_TESTS_GL_WINDOW_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Processes GLUT events until nothing is pending and the window is shown.
void pumpGlutEvents();

// The window's pixels as a person sees them (read from the X server), rows
// top to bottom, 3 bytes per pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return &rgb[std::size_t{3} * (y * width + x)]; }
};
Picture readWindowPicture();

#endif
