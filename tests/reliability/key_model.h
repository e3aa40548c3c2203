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
    // How often each limit was met, so a test can show its input reached them.
    int wraps = 0;
    int clamps = 0;
    int stepsCapped = 0;
    int stepsFloored = 0;

    void key(unsigned char code)
    {
        switch (code) {
        case 27:
            quit = true;
            break;
        case 'R':
            step = static_cast<float>(step * 1.5);
            if (step > 10.0f) {
                step = 10.0f;
                ++stepsCapped;
            }
            break;
        case 'r':
            step = static_cast<float>(step * 0.6666666666666666);
            if (step < 0.1f) {
                step = 0.1f;
                ++stepsFloored;
            }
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
            if (azimuth > 180.0f) {
                azimuth -= 360.0f;
                ++wraps;
            }
        } else if (code == GLUT_KEY_RIGHT) {
            azimuth -= step;
            if (azimuth < -180.0f) {
                azimuth += 360.0f;
                ++wraps;
            }
        } else if (code == GLUT_KEY_UP) {
            elevation += step;
            if (elevation > 80.0f) {
                elevation = 80.0f;
                ++clamps;
            }
        } else if (code == GLUT_KEY_DOWN) {
            elevation -= step;
            if (elevation < -80.0f) {
                elevation = -80.0f;
                ++clamps;
            }
        }
    }
};

#endif
