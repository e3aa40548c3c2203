// The key controls, driven in-process against a real GLUT window.
#include "key_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <GL/freeglut.h>
#include "gl_window.h"
#include "scene.h"

namespace {

// Drives the viewer's key handlers directly and checks the globals they change, the GL polygon
// mode and whether a redraw was posted. The handlers keep their state in globals, so the fixture
// puts it back to known values before each test that uses it. A counting display callback stands
// in for real drawing, and one pass of the GLUT event loop turns a posted redisplay into a counted
// frame. A current GLUT window must exist before the fixture runs.
int framesDrawn = 0;
void countFrame()
{
    ++framesDrawn;
}

class KeyControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        angleStep = 3.0f;
        wireframeMode = 0;
        viewAzimuth = 0.0f;
        viewElevation = 0.0f;
        // The polygon mode lives in the GL context, apart from wireframeMode, so resetting one
        // without the other would leave the two disagreeing for the next test.
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glutDisplayFunc(countFrame);
        // The counter is cleared only after this pass, so a leftover frame lands on countFrame and
        // is then forgotten.
        glutMainLoopEvent();  // drop any redisplay left over
        framesDrawn = 0;
    }

    static void pressSpecial(int key, int times)
    {
        for (int i = 0; i < times; ++i) {
            handleSpecialKey(key, 0, 0);
        }
    }

    // How many frames GLUT draws for what was posted so far.
    static int framesAfterEvents()
    {
        framesDrawn = 0;
        glutMainLoopEvent();
        return framesDrawn;
    }

    static std::vector<GLint> polygonMode()
    {
        // GL writes two values for this query, front then back, so the vector must already hold
        // two.
        std::vector<GLint> mode(2);
        glGetIntegerv(GL_POLYGON_MODE, mode.data());
        return mode;
    }
};

TEST_F(KeyControls, UpperRGrowsTheStepByHalvesUpToTen)
{
    // Each press multiplies by 1.5: 3, 4.5, 6.75, then 10.125, which is cut to 10 and stays there.
    const float expected[] = {4.5f, 6.75f, 10.0f, 10.0f, 10.0f};
    for (float step : expected) {
        handleKey('R', 0, 0);
        EXPECT_EQ(angleStep, step);
    }
}

TEST_F(KeyControls, LowerRShrinksTheStepByThirdsDownToATenth)
{
    // The ninth press would give about 0.078, so the floor of 0.1 takes over.
    const float expected[] = {2.0f,        1.3333334f,  0.8888889f,  0.5925926f, 0.39506173f,
                              0.26337448f, 0.17558299f, 0.11705533f, 0.1f,       0.1f};
    for (float step : expected) {
        handleKey('r', 0, 0);
        EXPECT_EQ(angleStep, step);
    }
    EXPECT_EQ(angleStep, 0.100000001f);
}

TEST_F(KeyControls, StepKeysAloneDoNotRedraw)
{
    handleKey('R', 0, 0);
    handleKey('r', 0, 0);
    EXPECT_EQ(framesAfterEvents(), 0);
}

// The angles are those expected after the presses, starting from zero with a step of 3.
struct ArrowCase {
    const char* name;
    int key;
    int presses;
    float azimuth;
    float elevation;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ArrowCase.
void PrintTo(const ArrowCase& c, std::ostream* os)
{
    *os << c.name;
}

class ArrowKeys : public KeyControls, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(ArrowKeys, TurnWrapAndClampExactly)
{
    const ArrowCase& c = GetParam();
    pressSpecial(c.key, c.presses);
    EXPECT_EQ(viewAzimuth, c.azimuth);
    EXPECT_EQ(viewElevation, c.elevation);
}

// Both ends of the azimuth range are kept: 60 presses rest on 180 or -180, and the 61st goes from
// 183 to -177, or from -183 to 177. Elevation stops instead of wrapping: 27 presses make 81, held
// at 80.
INSTANTIATE_TEST_SUITE_P(FromTheStart, ArrowKeys,
                         ::testing::Values(ArrowCase{"Left1", GLUT_KEY_LEFT, 1, 3.0f, 0.0f},
                                           ArrowCase{"Left60", GLUT_KEY_LEFT, 60, 180.0f, 0.0f},
                                           ArrowCase{"Left61", GLUT_KEY_LEFT, 61, -177.0f, 0.0f},
                                           ArrowCase{"Right60", GLUT_KEY_RIGHT, 60, -180.0f, 0.0f},
                                           ArrowCase{"Right61", GLUT_KEY_RIGHT, 61, 177.0f, 0.0f},
                                           ArrowCase{"Up26", GLUT_KEY_UP, 26, 0.0f, 78.0f},
                                           ArrowCase{"Up27", GLUT_KEY_UP, 27, 0.0f, 80.0f},
                                           ArrowCase{"Up40", GLUT_KEY_UP, 40, 0.0f, 80.0f},
                                           ArrowCase{"Down26", GLUT_KEY_DOWN, 26, 0.0f, -78.0f},
                                           ArrowCase{"Down27", GLUT_KEY_DOWN, 27, 0.0f, -80.0f},
                                           ArrowCase{"Down40", GLUT_KEY_DOWN, 40, 0.0f, -80.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyControls, ALargerStepTakesEffectAtTheNextArrow)
{
    handleKey('R', 0, 0);
    handleKey('R', 0, 0);
    handleKey('R', 0, 0);  // 10
    // 18 steps of 10 reach 180 exactly, and one more makes 190, which wraps to -170.
    pressSpecial(GLUT_KEY_LEFT, 18);
    EXPECT_EQ(viewAzimuth, 180.0f);
    pressSpecial(GLUT_KEY_LEFT, 1);
    EXPECT_EQ(viewAzimuth, -170.0f);
    pressSpecial(GLUT_KEY_UP, 9);
    EXPECT_EQ(viewElevation, 80.0f);
}

TEST_F(KeyControls, EverySpecialKeyRedrawsButOnlyArrowsTurn)
{
    const int keys[] = {GLUT_KEY_F1,
                        GLUT_KEY_F12,
                        GLUT_KEY_HOME,
                        GLUT_KEY_END,
                        GLUT_KEY_PAGE_UP,
                        GLUT_KEY_INSERT,
                        0,
                        -1,
                        GLUT_KEY_PAGE_DOWN,
                        104 + 100};
    for (int key : keys) {
        handleSpecialKey(key, 5, 7);
        // Counted inside the loop, since one count after it would merge the posts and hide a key
        // that failed to redraw.
        EXPECT_EQ(framesAfterEvents(), 1) << "special key " << key;
        EXPECT_EQ(viewAzimuth, 0.0f);
        EXPECT_EQ(viewElevation, 0.0f);
    }
    handleSpecialKey(GLUT_KEY_UP, 0, 0);
    EXPECT_EQ(framesAfterEvents(), 1);
}

TEST_F(KeyControls, LowerWTogglesPolygonModeAndRedraws)
{
    handleKey('w', 0, 0);
    EXPECT_EQ(wireframeMode, 1);
    EXPECT_EQ(polygonMode(), (std::vector<GLint>{GL_LINE, GL_LINE}));
    EXPECT_EQ(framesAfterEvents(), 1);

    handleKey('w', 0, 0);
    EXPECT_EQ(wireframeMode, 0);
    EXPECT_EQ(polygonMode(), (std::vector<GLint>{GL_FILL, GL_FILL}));
    EXPECT_EQ(framesAfterEvents(), 1);
}

TEST_F(KeyControls, OtherKeysChangeNothing)
{
    // 26 and 28 sit on either side of Escape, 27, which is left out because it would end the test
    // process.
    const unsigned char keys[] = {'W', 'x', ' ', '\r', 0, 26, 28, 127, 255, '3', 'e'};
    for (unsigned char key : keys) {
        handleKey(key, 0, 0);
        EXPECT_EQ(angleStep, 3.0f) << "key " << int(key);
        EXPECT_EQ(wireframeMode, 0) << "key " << int(key);
        EXPECT_EQ(polygonMode(), (std::vector<GLint>{GL_FILL, GL_FILL})) << "key " << int(key);
        EXPECT_EQ(framesAfterEvents(), 0) << "key " << int(key);
    }
    EXPECT_EQ(viewAzimuth, 0.0f);
    EXPECT_EQ(viewElevation, 0.0f);
}

TEST(KeyControlsDeathTest, EscapeExitsWithStatusOne)
{
    // This style runs the test program afresh for the child instead of continuing from a bare
    // fork, which matters with a window connection and possible driver threads in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(handleKey(27, 0, 0), ::testing::ExitedWithCode(1), "");
}

}  // namespace
