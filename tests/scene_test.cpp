// The scene's two GLUT callbacks in a real GL context: viewport and
// projection after reshapes, the GL state each frame leaves, and where the
// two copies land in the window.
#include "scene.h"

#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gl_window.h"
#include "matrix.h"
#include "picture.h"

namespace {

Matrix currentMatrix(GLenum which)
{
    GLfloat m[16];
    glGetFloatv(which, m);
    Matrix out{};
    for (int i = 0; i < 16; ++i) {
        out[i] = m[i];
    }
    return out;
}

void expectMatrixNear(const Matrix& actual, const Matrix& expected, double tolerance)
{
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance * std::max(1.0, std::fabs(expected[i])))
            << "element " << i;
    }
}

GLint integer(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

struct Size {
    int width;
    int height;
};

void PrintTo(const Size& s, std::ostream* os)
{
    *os << s.width << "x" << s.height;
}

class Reshape : public ::testing::TestWithParam<Size> {};

TEST_P(Reshape, ViewportTakesTheTrueSizeAndProjectionAGuardedAspect)
{
    const Size size = GetParam();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    const Matrix modelview = currentMatrix(GL_MODELVIEW_MATRIX);

    reshapeWindow(size.width, size.height);

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4),
              (std::vector<GLint>{0, 0, size.width, size.height}));
    double aspect = static_cast<double>(size.width == 0 ? 1 : size.width) /
                    static_cast<double>(size.height == 0 ? 1 : size.height);
    expectMatrixNear(currentMatrix(GL_PROJECTION_MATRIX), perspective(15, aspect, 15, 35), 1e-5);
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_PROJECTION);
    EXPECT_EQ(currentMatrix(GL_MODELVIEW_MATRIX), modelview);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Reshape,
                         ::testing::Values(Size{360, 360}, Size{540, 300}, Size{300, 540},
                                           Size{200, 0}, Size{0, 200}, Size{0, 0}, Size{1, 1}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

struct Angles {
    float azimuth;
    float elevation;
};

void PrintTo(const Angles& a, std::ostream* os)
{
    *os << a.azimuth << "/" << a.elevation;
}

class DrawSceneAt : public ::testing::TestWithParam<Angles> {};

// Where the copies land under the view angles is the reference pictures'
// to judge, from outside; what they cannot see is the state a frame leaves
// for the next one, at any angle the keys allow.
TEST_P(DrawSceneAt, LeavesTheModelViewStackAsItFoundIt)
{
    viewAzimuth = GetParam().azimuth;
    viewElevation = GetParam().elevation;
    reshapeWindow(360, 360);  // leaves the projection matrix current

    drawScene();
    drawScene();

    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
    EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    viewAzimuth = 0.0f;
    viewElevation = 0.0f;
}

INSTANTIATE_TEST_SUITE_P(ViewAngles, DrawSceneAt,
                         ::testing::Values(Angles{0, 0}, Angles{90, 0}, Angles{0, 45},
                                           Angles{-135, -80}, Angles{180, 80}, Angles{33, -12}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// What a frame shows once the window has been resized to a given size.
class ScenePicture : public ::testing::Test {
protected:
    static Picture frameAt(int width, int height)
    {
        resizeTestWindow(width, height);
        reshapeWindow(width, height);
        drawScene();
        return readWindowPicture();
    }
};

TEST_F(ScenePicture, PairIsCentredHalfAUnitLeftWithTheFlatCopyOnTheRight)
{
    for (Size size : {Size{360, 360}, Size{540, 300}, Size{420, 240}}) {
        Picture p = frameAt(size.width, size.height);
        ASSERT_EQ(p.width, size.width);
        ASSERT_EQ(p.height, size.height);

        // The outermost rim corners (x = -3 and +2 in the scene) lie in
        // the plane 25 units away, so the lit span centres on x = -0.5.
        double pixelsPerUnit = (size.height / 2.0) / std::tan(7.5 * M_PI / 180.0) / 25.0;
        double centre = size.width / 2.0 - 0.5 * pixelsPerUnit;
        std::pair<int, int> span = litColumns(p, 0, p.width);
        EXPECT_NEAR((span.first + span.second + 1) / 2.0, centre, 1.5)
            << size.width << "x" << size.height;
        EXPECT_NEAR(span.second + 1 - span.first, 5 * pixelsPerUnit, 2.0);

        // A black gap between the copies, at the scene's x = -0.5.
        int gap = static_cast<int>(centre);
        EXPECT_EQ(litColumns(p, gap - 2, gap + 2).first, -1);

        // Flat faces are one colour each; smooth ones blend many.
        EXPECT_LT(distinctColours(p, gap, p.width), 16u);
        EXPECT_GT(distinctColours(p, 0, gap), 500u);
    }
}

}  // namespace
