// Test entry for in-process GL tests: a private X server, then the viewer's
// own window, opened by its own openWindow.
// gtest before Xlib, whose macros (None, Bool) would break its templates.
#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
// The leak check runs at the end of main, while GL is loaded; the runtime's
// own at exit is off (sanitize/runtime_options.cpp), as a death test's child
// calling exit would otherwise see Mesa's unloaded state as leaked.
#include <sanitizer/lsan_interface.h>
#endif

#include "gl_window.h"
#include "in_process_window.h"
#include "wait_until.h"
#include "x_window.h"
#include "xvfb.h"

namespace {

std::unique_ptr<PrivateXServer> server;
Display* inspector = nullptr;

// Without its window no test here can run, which is a failure of each, not
// the skip gtest would make of a failed environment: say why and stop.
[[noreturn]] void cannotSetUp(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::exit(1);
}

class GlWindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        server = std::make_unique<PrivateXServer>();
        setenv("DISPLAY", server->name().c_str(), 1);
        int argc = 1;
        char name[] = "velsidra-test";
        char* argv[] = {name, nullptr};
        if (!openVisibleWindow(&argc, argv, 1.0)) {
            cannotSetUp("the test window never became visible");
        }
        glutMainLoopEvent();
        inspector = XOpenDisplay(server->name().c_str());
        if (inspector == nullptr) {
            cannotSetUp("cannot open a second connection to the test's X server");
        }
    }
    void TearDown() override
    {
        XCloseDisplay(inspector);
        // GLUT holds its own connection; the server goes with the process.
    }
};

}  // namespace

void pumpGlutEvents()
{
    pumpUntilVisible(1.0);
    glutMainLoopEvent();
}

void resizeTestWindow(int width, int height)
{
    auto reached = [&] {
        return glutGet(GLUT_WINDOW_WIDTH) == width && glutGet(GLUT_WINDOW_HEIGHT) == height;
    };
    if (reached()) {
        return;
    }
    glutReshapeWindow(width, height);
    waitUntil(1.0, 2, [&] {
        glutMainLoopEvent();
        return reached();
    });
}

Picture readWindowPicture()
{
    glFinish();
    return grabWindow(inspector, glXGetCurrentDrawable());
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GlWindowEnvironment);
    int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    // Look for leaks now, while GL is still loaded.
    __lsan_do_leak_check();
#endif
    return result;
}

void lookThroughTheScenesLens()
{
    glViewport(0, 0, 360, 360);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(15.0, 1.0, 15.0, 35.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void PrintTo(const SolidView& view, std::ostream* os)
{
    *os << view.name;
}

const SolidView solidViews[6] = {
    {"Front", {0, 0.5, 25}, {0, 1, 0}},
    {"Above", {0, 25, 0}, {0, 0, -1}},
    {"Below", {0, -25, 0}, {0, 0, 1}},
    {"HighRight", {14, 12, 15}, {0, 1, 0}},
    {"LowBehindLeft", {-12, -15, -14}, {0, 1, 0}},
    {"SlightlyBelowSide", {-23, -6, 7}, {0, 1, 0}},
};

void lookFrom(const SolidView& view)
{
    lookThroughTheScenesLens();
    gluLookAt(view.eye[0], view.eye[1], view.eye[2], 0, 0.5, 0, view.up[0], view.up[1], view.up[2]);
}
