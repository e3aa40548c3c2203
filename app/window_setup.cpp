// The program's window and GLUT callbacks.
#include "window_setup.h"

#include "gl_headers.h"
#include "key_controls.h"
#include "scene.h"

void openWindow(int* argc, char** argv)
{
    glutInit(argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(windowX, windowY);
    glutInitWindowSize(windowWidth, windowHeight);
    glutCreateWindow(windowTitle);

    // These calls need a current GL context, which glutCreateWindow has just made, so they must
    // stay below it.
    glEnable(GL_DEPTH_TEST);
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
}

void registerCallbacks()
{
    // GLUT ties these callbacks to the current window, so openWindow must run first.
    glutKeyboardFunc(handleKey);
    glutSpecialFunc(handleSpecialKey);
    glutReshapeFunc(reshapeWindow);
    glutDisplayFunc(drawScene);
}
