// A real GLUT window with the viewer's own GL set-up, on a private X server,
// for tests that drive the program's callbacks in-process.
#ifndef VELSIDRA_TESTS_GL_WINDOW_H
#define VELSIDRA_TESTS_GL_WINDOW_H

#include "viewer.h"

// Processes GLUT events until nothing is pending and the window is shown.
void pumpGlutEvents();

// The test window's pixels as a person sees them, read from the X server
// once GL has finished drawing.
Picture readWindowPicture();

#endif
