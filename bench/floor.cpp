// The floor: the same window as the viewer (display mode, position, size,
// title), with a frame that only clears and swaps and arrow keys that only
// ask for a redraw. Nothing can show a frame in this window with less work,
// so the viewer's figures are measured against it.
#include "floor_frame.h"
#include "gl_headers.h"

namespace {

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
    glutSpecialFunc(requestRedraw);
    glutDisplayFunc(drawFloorFrame);
    glutMainLoop();
    return 0;
}
