// The built viewer as a user meets it: started on its own X server, its
// help text read from a pipe, real key presses, the picture on screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness_paths.h"
#include "help_text.h"
#include "picture.h"
#include "viewer_window.h"
#include "xvfb.h"

namespace {

// Another build of the viewer (the arm64 one under qemu-user) meets the same
// tests when VELSIDRA_TEST_VIEWER names a program that runs it in this
// build's place.
std::string viewerProgram()
{
    const char* other = std::getenv("VELSIDRA_TEST_VIEWER");
    return other != nullptr && *other != '\0' ? other : VELSIDRA_VIEWER;
}

class Program : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& args = {})
    {
        // The window connection first: no window already there is taken for
        // the viewer's.
        window = std::make_unique<ViewerWindow>(server.name());
        viewer = std::make_unique<ChildProcess>(viewerProgram(), args, onDisplay(server.name()));
        ASSERT_TRUE(window->waitForFirstFrame(*viewer, "Velsidra", 20.0))
            << "no window with a picture; stderr: " << viewer->err();
    }

    // Presses a key and returns the picture once it has changed from `before`.
    Picture pressAndSee(const std::string& key, const Picture& before)
    {
        EXPECT_TRUE(window->pressKey(key));
        window->waitForChange(before);
        return window->settledPicture();
    }

    void quitWithEscape()
    {
        ASSERT_TRUE(window->pressKey("Escape"));
        EXPECT_EQ(viewer->wait(10.0), 1);
    }

    PrivateXServer server;
    std::unique_ptr<ChildProcess> viewer;
    std::unique_ptr<ViewerWindow> window;
};

TEST_F(Program, OpensItsWindowPrintsHelpAndEscapeExitsWithOne)
{
    start();
    WindowGeometry g = window->geometry();
    EXPECT_EQ(g.x, 10);
    EXPECT_EQ(g.y, 60);
    EXPECT_EQ(g.width, 360);
    EXPECT_EQ(g.height, 360);
    // Standard output is a pipe here, so the help stays in the buffer
    // until the viewer exits.
    EXPECT_EQ(viewer->out(), "");
    quitWithEscape();
    EXPECT_EQ(viewer->out(), helpText);
}

TEST_F(Program, ArrowsTurnTheViewAndTurningBackRestoresIt)
{
    start();
    Picture start = window->settledPicture();
    Picture left = pressAndSee("Left", start);
    EXPECT_NE(left, start);
    Picture back = pressAndSee("Right", left);
    EXPECT_EQ(back, start);

    Picture up = pressAndSee("Up", start);
    EXPECT_NE(up, start);
    EXPECT_EQ(pressAndSee("Down", up), start);
    quitWithEscape();
}

TEST_F(Program, StepKeysChangeHowFarAnArrowTurns)
{
    start();
    Picture start = window->settledPicture();
    Picture oneStep = pressAndSee("Left", start);
    pressAndSee("Right", oneStep);

    // R then two presses of r gives 3 * 1.5 * 2/3 * 2/3 = 2 degrees, not 3.
    ASSERT_TRUE(window->pressKey("R"));
    ASSERT_TRUE(window->pressKey("r"));
    ASSERT_TRUE(window->pressKey("r"));
    Picture smallerStep = pressAndSee("Left", start);
    EXPECT_NE(smallerStep, start);
    EXPECT_NE(smallerStep, oneStep);
    quitWithEscape();
}

TEST_F(Program, LowerWTogglesOutlines)
{
    start();
    Picture filled = window->settledPicture();
    Picture outlined = pressAndSee("w", filled);
    EXPECT_GT(litPixels(outlined), 0);
    EXPECT_LT(litPixels(outlined), litPixels(filled) / 3);

    // Upper-case W is a different key and changes nothing.
    ASSERT_TRUE(window->pressKey("W"));
    EXPECT_EQ(window->settledPicture(300), outlined);

    EXPECT_EQ(pressAndSee("w", outlined), filled);
    quitWithEscape();
}

TEST_F(Program, CommandLineGoesToGlutAndDefinesNoOptionsOfItsOwn)
{
    start({"--help", "-geometry", "100x80+300+300", "extra"});
    WindowGeometry g = window->geometry();
    EXPECT_EQ(g.width, 360);
    EXPECT_EQ(g.height, 360);
    quitWithEscape();
    EXPECT_EQ(viewer->out(), helpText);
}

TEST_F(Program, GeometryOptionIsTakenByGlutAndOverriddenByTheProgramsOwnPlaceAndSize)
{
    for (const char* geometry : {"10x10+5+5", "+300+300", "garbage"}) {
        SCOPED_TRACE(geometry);
        start({"-geometry", geometry});
        WindowGeometry g = window->geometry();
        EXPECT_EQ(g.x, 10);
        EXPECT_EQ(g.y, 60);
        EXPECT_EQ(g.width, 360);
        EXPECT_EQ(g.height, 360);
        quitWithEscape();
    }
}

TEST(ProgramWithoutDisplay, FailsAtOnceWithStatusOneAndGlutsMessage)
{
    // Unset, no server there, and a name that is not a display at all.
    const std::string displays[] = {"", ":65000", "not a display"};
    for (const std::string& display : displays) {
        ChildProcess viewer(viewerProgram(), {}, onDisplay(display));
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(viewer.wait(10.0), 1) << "DISPLAY=" << display;
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  2.0)
            << "DISPLAY=" << display << ": not at once";
        EXPECT_NE(viewer.err().find("failed to open display"), std::string::npos) << viewer.err();
        EXPECT_EQ(viewer.out(), "");
    }
}

}  // namespace
