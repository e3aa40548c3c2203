// A real GLUT window with the viewer's own GL set-up, on a private X server,
// for tests that drive the program's callbacks in-process.
#ifndef VELSIDRA_TESTS_GL_WINDOW_H
#define VELSIDRA_TESTS_GL_WINDOW_H

#include <ostream>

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

// A view of the solid from outside: from `eye`, towards the middle of the
// solid (0, 0.5, 0), with `up` up.
struct SolidView {
    const char* name;
    double eye[3];
    double up[3];
};
void PrintTo(const SolidView& view, std::ostream* os);

// From every side: front, above, below, and three from corners.
extern const SolidView solidViews[6];

// Through the scene's lens, from `view`.
void lookFrom(const SolidView& view);

#endif
