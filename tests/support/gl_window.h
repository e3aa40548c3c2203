// A real GLUT window with the viewer's own GL set-up, on a private X server,
// for tests that drive the program's callbacks in-process.
#ifndef VELSIDRA_TESTS_GL_WINDOW_H
#define VELSIDRA_TESTS_GL_WINDOW_H

#include "picture.h"

// Processes GLUT events until nothing is pending and the window is shown.
void pumpGlutEvents();

// Resizes the test window and waits (a second at most) until GLUT reports
// the new size.
void resizeTestWindow(int width, int height);

// The test window's pixels as a person sees them, read from the X server
// once GL has finished drawing.
Picture readWindowPicture();

// A 360 x 360 viewport under the scene's perspective, the model-view matrix
// cleared: for tests that look at the solid from views of their own.
void lookThroughTheScenesLens();

#endif
