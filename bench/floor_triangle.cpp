// The floor plus one depth-tested, smooth-shaded triangle: the least a
// program that draws anything in this window must do. Measuring the viewer
// against it (velsidra_bench --floor) separates what drawing at all costs
// on this GL, such as llvmpipe generating code at the first draw, from what
// the viewer's own scene costs.
#include "gl_headers.h"

namespace {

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

void requestRedraw(int /*key*/, int /*x*/, int /*y*/)
{
    glutPostRedisplay();
}

}  // namespace

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(10, 60);
    glutInitWindowSize(360, 360);
    glutCreateWindow("Velsidra");
    glEnable(GL_DEPTH_TEST);
    glutSpecialFunc(requestRedraw);
    glutDisplayFunc(drawTriangleFrame);
    glutMainLoop();
    return 0;
}
