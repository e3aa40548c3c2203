/*
 * Opens the GLUT window and pumps its events until the visibility callback sets the flag that the
 * wait tests.
 */
#include "in_process_window.h"

#include <GL/freeglut.h>

#include "wait_until.h"
#include "window_setup.h"

namespace {

// Kept between calls; only the callback changes it.
bool visible = false;

void noteVisibility(int state)
{
    visible = state == GLUT_VISIBLE;
}

void drawNothing() {}

}  // namespace

bool openVisibleWindow(int* argc, char** argv, double seconds)
{
    openWindow(argc, argv);
    glutDisplayFunc(drawNothing);
    glutVisibilityFunc(noteVisibility);
    return pumpUntilVisible(seconds);
}

bool pumpUntilVisible(double seconds)
{
    return waitUntil(seconds, 2, [] {
        glutMainLoopEvent();
        return visible;
    });
}
