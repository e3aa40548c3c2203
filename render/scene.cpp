// The scene and its projection, as the two GLUT callbacks that make the
// picture.
#include "scene.h"

#include "gl_headers.h"
#include "solid.h"

float viewAzimuth = 0.0f;
float viewElevation = 0.0f;

void reshapeWindow(int width, int height)
{
    // The viewport takes the true size; only the aspect ratio needs a
    // non-zero divisor.
    glViewport(0, 0, width, height);
    if (width == 0) {
        width = 1;
    }
    if (height == 0) {
        height = 1;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(15.0, static_cast<double>(width) / static_cast<double>(height), 15.0, 35.0);
}

void drawScene()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Both copies turn together about the point midway between them, which
    // sits 25 units in front of the eye, between the near and far planes.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(-0.5f, 0.0f, -25.0f);
    glRotatef(viewAzimuth, 0.0f, 1.0f, 0.0f);
    glRotatef(viewElevation, 1.0f, 0.0f, 0.0f);

    glPushMatrix();
    glTranslatef(1.5f, 0.0f, 0.0f);
    drawSolidFlat();
    glPopMatrix();

    glTranslatef(-1.5f, 0.0f, 0.0f);
    drawSolidSmooth();

    glFlush();
    glutSwapBuffers();
}
