#include "floor_frame.h"

#include "gl_headers.h"

void drawFloorFrame()
{
    // The window has a depth buffer, so any program that draws in it has to
    // clear both; nothing less makes a correct frame.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glutSwapBuffers();
}
