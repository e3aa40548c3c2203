// The floor: the viewer's own window (its openWindow: display mode, place,
// size, title, depth test and culling), with a frame that only clears and
// swaps and arrow keys that only ask for a redraw. Nothing can show a frame
// in this window with less work, so the viewer's figures are measured
// against it.
//
// Built a second time with VELSIDRA_FLOOR_TRIANGLE, it also draws one
// depth-tested, smooth-shaded triangle: the least a program that draws
// anything here must do. Measuring the viewer against that one
// (velsidra_bench --floor) separates what drawing at all costs on this GL,
// such as llvmpipe generating code at the first draw, from what the
// viewer's own scene costs.
#include "floor_frame.h"
#include "gl_headers.h"
#include "window_setup.h"

namespace {

#ifdef VELSIDRA_FLOOR_TRIANGLE
void drawTriangleFrame()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex3f(-0.5f, -0.5f, 0.0f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex3f(0.5f, -0.5f, 0.0f);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex3f(0.0f, 0.5f, 0.0f);
    glEnd();
    glutSwapBuffers();
}
#endif

void requestRedraw(int /*key*/, int /*x*/, int /*y*/)
{
    glutPostRedisplay();
}

}  // namespace

int main(int argc, char** argv)
{
    openWindow(&argc, argv);
    glutSpecialFunc(requestRedraw);
#ifdef VELSIDRA_FLOOR_TRIANGLE
    glutDisplayFunc(drawTriangleFrame);
#else
    glutDisplayFunc(drawFloorFrame);
#endif
    glutMainLoop();
    return 0;
}
