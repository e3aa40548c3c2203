// The picture the viewer should show, drawn by its own drawScene in the test
// process's window on the same X server, and a way to compare the two.
#ifndef VELSIDRA_TESTS_REFERENCE_PICTURE_H
#define VELSIDRA_TESTS_REFERENCE_PICTURE_H

#include <GL/freeglut.h>

#include <cstdlib>
#include <string>

#include "gl_window.h"
#include "key_model.h"
#include "picture.h"
#include "scene.h"
#include "viewer_window.h"
#include "wait_until.h"
#include "window_setup.h"

// The test process's own X server (its GL test entry sets DISPLAY), where the
// viewer is started too, so both draw on the same kind of screen.
inline std::string testDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr ? display : "";
}

// The environment entry that passes the sanitizer options this test runs
// with on to a viewer, with `extra` added.
inline std::string asanOptionsWith(const std::string& extra)
{
    const char* options = std::getenv("ASAN_OPTIONS");
    return "ASAN_OPTIONS=" + std::string(options != nullptr ? options : "") + ":" + extra;
}

// Moves the test's window out of the viewer's way, well to the right of the
// viewer's window as it opens, and renames it, so that on screen (and to a
// person reading a grab) only the viewer's window is titled Velsidra.
inline void setUpReferenceWindow()
{
    glutSetWindowTitle("reference");
    glutPositionWindow(windowX + windowWidth + 330, windowY);
    glutDisplayFunc(drawScene);
    pumpGlutEvents();
}

// The viewer's picture for these settings in a window of this size.
inline Picture referencePicture(const ViewModel& model, int width = 360, int height = 360)
{
    resizeTestWindow(width, height);
    viewAzimuth = model.azimuth;
    viewElevation = model.elevation;
    glPolygonMode(GL_FRONT_AND_BACK, model.wireframe != 0 ? GL_LINE : GL_FILL);
    reshapeWindow(width, height);
    drawScene();
    return readWindowPicture();
}

// Waits for the viewer to show `expected`; the number of pixels that still
// differ after `seconds` (0 when it does).
inline int waitForPicture(const ViewerWindow& window, const Picture& expected,
                          double seconds = 15.0)
{
    int differing = 0;
    waitUntil(seconds, 20, [&] {
        differing = differingPixels(window.picture(), expected);
        return differing == 0;
    });
    return differing;
}

#endif
