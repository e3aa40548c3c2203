// What the page calls in the viewer besides GLUT's own key handling.
#include <GL/glut.h>
#include <emscripten/emscripten.h>

// The page's canvas was resized by the user: GLUT's own reshape, which sizes
// the canvas, calls the viewer's reshape callback and redraws.
extern "C" EMSCRIPTEN_KEEPALIVE void velsidraResize(int width, int height)
{
    glutReshapeWindow(width, height);
}
