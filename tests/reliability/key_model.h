// What the key table says the viewer's state becomes, worked out by the tests
// themselves in the viewer's own precision (32-bit floats, the step factors
// as doubles), so a storm's end state can be predicted without asking the
// program.
#ifndef VELSIDRA_TESTS_KEY_MODEL_H
#define VELSIDRA_TESTS_KEY_MODEL_H

#include <GL/freeglut.h>

struct ViewModel {
    float azimuth = 0.0f;
    float elevation = 0.0f;
    float step = 3.0f;
    int wireframe = 0;
    bool quit = false;

    void key(unsigned char code)
    {
        switch (code) {
        case 27:
            quit = true;
            break;
        case 'R':
            step = static_cast<float>(step * 1.5);
            step = step > 10.0f ? 10.0f : step;
            break;
        case 'r':
            step = static_cast<float>(step * 0.6666666666666666);
            step = step < 0.1f ? 0.1f : step;
            break;
        case 'w':
            wireframe = 1 - wireframe;
            break;
        default:
            break;
        }
    }

    void special(int code)
    {
        if (code == GLUT_KEY_LEFT) {
            azimuth += step;
            azimuth = azimuth > 180.0f ? azimuth - 360.0f : azimuth;
        } else if (code == GLUT_KEY_RIGHT) {
            azimuth -= step;
            azimuth = azimuth < -180.0f ? azimuth + 360.0f : azimuth;
        } else if (code == GLUT_KEY_UP) {
            elevation += step;
            elevation = elevation > 80.0f ? 80.0f : elevation;
        } else if (code == GLUT_KEY_DOWN) {
            elevation -= step;
            elevation = elevation < -80.0f ? -80.0f : elevation;
        }
    }
};

#endif
