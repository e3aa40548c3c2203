// The keyboard controls and their state.
#include "key_controls.h"

#include <cstdlib>

#include "gl_headers.h"
#include "scene.h"

float angleStep = 3.0f;
int wireframeMode = 0;

void handleKey(unsigned char key, int /*x*/, int /*y*/)
{
    switch (key) {
    case 27:  // Esc
        std::exit(1);
    case 'R':
        // From 3 the step grows to 4.5, then 6.75, then 10.125, which is cut to 10. No redraw is
        // requested, because the step only matters at the next arrow press.
        angleStep = static_cast<float>(angleStep * 1.5);
        if (angleStep > 10.0f) {
            angleStep = 10.0f;
        }
        break;
    case 'r':
        // Two thirds undoes one R, except where a bound cut in: from the cap of 10 this gives
        // about 6.67, not the 6.75 that came before it.
        angleStep = static_cast<float>(angleStep * 0.6666666666666666);
        if (angleStep < 0.1f) {
            angleStep = 0.1f;
        }
        break;
    case 'w':
        wireframeMode = 1 - wireframeMode;
        if (wireframeMode != 0) {
            // The polygon mode is GL state that lasts until it is changed, so it is set once per
            // toggle and the redraw below makes it visible.
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        } else {
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        }
        glutPostRedisplay();
        break;
    default:
        break;
    }
}

void handleSpecialKey(int key, int /*x*/, int /*y*/)
{
    // One correction is always enough: the step never exceeds 10.
    switch (key) {
    case GLUT_KEY_LEFT:
        viewAzimuth += angleStep;
        // Wraps round the circle: 179 plus a step of 3 is 182, which becomes -178.
        if (viewAzimuth > 180.0f) {
            viewAzimuth -= 360.0f;
        }
        break;
    case GLUT_KEY_UP:
        viewElevation += angleStep;
        // Stops instead of wrapping: 79 plus 3 gives 80.
        if (viewElevation > 80.0f) {
            viewElevation = 80.0f;
        }
        break;
    case GLUT_KEY_RIGHT:
        viewAzimuth -= angleStep;
        if (viewAzimuth < -180.0f) {
            viewAzimuth += 360.0f;
        }
        break;
    case GLUT_KEY_DOWN:
        viewElevation -= angleStep;
        if (viewElevation < -80.0f) {
            viewElevation = -80.0f;
        }
        break;
    default:
        break;
    }
    // Every special key redraws, even one that changed nothing.
    glutPostRedisplay();
}
