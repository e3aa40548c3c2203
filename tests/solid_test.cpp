// The solid, drawn into a real GL context: which faces reach the rasteriser
// after culling (feedback mode), with which colours, the GL state each
// routine leaves, and what the flat and the smooth copy look like.
#include "solid.h"

#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "gl_window.h"
#include "scene.h"

namespace {

struct Vec3 {
    double x, y, z;
};
using Colour = std::array<float, 3>;

Vec3 operator-(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The solid as the drawing should describe it, built here from the
// hexagon's geometry rather than from the program's table.
struct Corner {
    Vec3 position;
    Colour colour;
};
// The first three corners must not lie on one line, as facesViewer takes the plane from them.
// Their winding is free. The order of corners matters beyond that only as the index matchFace
// hands back to find a vertex's colour.
struct Face {
    std::string name;
    std::vector<Corner> corners;
};

// Gives 18 faces, three for each rim edge: a side quad from y 0 to 1, a top triangle to the apex
// at y 1.5 and a bottom triangle to the one at y -0.5. Neighbouring faces repeat a rim point with
// different colours, so colour belongs to the corner and not to the position.
std::vector<Face> expectedFaces()
{
    const float s = static_cast<float>(std::sqrt(3.0) * 0.5);
    const double x[6] = {-0.5, 0.5, 1, 0.5, -0.5, -1};
    const double z[6] = {s, s, 0, -s, -s, 0};
    // The side band's rim colours, magenta round to blue.
    const std::array<Colour, 6> side = {
        {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}};
    // Tints a rim colour toward the white apex: zeros become 0.5 and ones stay, so magenta (1, 0,
    // 1) gives (1, 0.5, 1). The colour is taken by value, so the table in side stays as it is.
    auto lift = [](Colour c) {
        for (float& v : c) {
            v = v == 0 ? 0.5f : v;
        }
        return c;
    };
    // The opposite shading, toward the black lower apex: ones become 0.5 and zeros stay, so
    // magenta gives (0.5, 0, 0.5).
    auto lower = [](Colour c) {
        for (float& v : c) {
            v = v == 1 ? 0.5f : v;
        }
        return c;
    };
    std::vector<Face> faces;
    for (int i = 0; i < 6; ++i) {
        // The last edge closes the ring: for i = 5, j is 0, though the face is still named "5-6".
        int j = (i + 1) % 6;
        std::string between = std::to_string(i) + "-" + std::to_string(i + 1);
        faces.push_back({"side " + between,
                         {{{x[i], 1, z[i]}, side[i]},
                          {{x[i], 0, z[i]}, side[i]},
                          {{x[j], 1, z[j]}, side[j]},
                          {{x[j], 0, z[j]}, side[j]}}});
        faces.push_back({"top " + between,
                         {{{0, 1.5, 0}, {1, 1, 1}},
                          {{x[i], 1, z[i]}, lift(side[i])},
                          {{x[j], 1, z[j]}, lift(side[j])}}});
        faces.push_back({"bottom " + between,
                         {{{0, -0.5, 0}, {0, 0, 0}},
                          {{x[i], 0, z[i]}, lower(side[i])},
                          {{x[j], 0, z[j]}, lower(side[j])}}});
    }
    return faces;
}

// True when the face's outside looks toward a viewer at `eye`; `margin`
// gets how clearly (the cosine-like measure), so views can avoid edge-on.
bool facesViewer(const Face& face, const Vec3& eye, double* margin)
{
    const Vec3 inside{0, 0.5, 0};
    const Vec3& a = face.corners[0].position;
    Vec3 normal = cross(face.corners[1].position - a, face.corners[2].position - a);
    // The cross product's sign depends on corner order, so it is turned to point away from a point
    // inside the solid. The bottom face 0-1 comes out as (0, s, -0.5), which points inward at its
    // apex, and is flipped to (0, -s, 0.5). This relies on the solid being convex.
    if (dot(normal, a - inside) < 0) {
        normal = {-normal.x, -normal.y, -normal.z};
    }
    Vec3 toEye = eye - a;
    *margin = std::fabs(dot(normal, toEye)) / std::sqrt(dot(normal, normal) * dot(toEye, toEye));
    return dot(normal, toEye) > 0;
}

// One vertex as feedback returns it: x and y in window pixels, z as window depth, and the colour
// without its alpha.
struct FeedbackVertex {
    float x, y, z, r, g, b;
};
using FeedbackPolygon = std::vector<FeedbackVertex>;

// Runs draw in feedback mode, where GL writes the primitives that survive culling and clipping to
// a buffer and rasterises nothing, then parses that buffer into polygons. A culled face therefore
// leaves no entry at all.
std::vector<FeedbackPolygon> feedback(void (*draw)())
{
    static GLfloat buffer[1 << 16];
    // The buffer has to be set before feedback mode is entered; GL refuses the switch otherwise.
    glFeedbackBuffer(sizeof buffer / sizeof buffer[0], GL_3D_COLOR, buffer);
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns the number of floats written, or a negative value on overflow.
    // In that case the loop below does not run and the result is empty.
    GLint size = glRenderMode(GL_RENDER);
    EXPECT_GT(size, 0) << "feedback buffer overflowed or nothing drawn";
    std::vector<FeedbackPolygon> polygons;
    for (GLint i = 0; i < size;) {
        EXPECT_EQ(buffer[i], GL_POLYGON_TOKEN) << "only filled polygons expected";
        // The entry's length is known only for a polygon token, so parsing cannot go on past
        // another kind.
        if (buffer[i] != GL_POLYGON_TOKEN) {
            break;
        }
        // A polygon entry is the token, a vertex count, then seven floats a vertex: x, y, z, r, g,
        // b, a. A triangle takes 2 + 3 * 7 = 23 floats.
        int count = static_cast<int>(buffer[i + 1]);
        i += 2;
        FeedbackPolygon polygon;
        for (int k = 0; k < count; ++k, i += 7) {
            const GLfloat* v = &buffer[i];
            polygon.push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
        }
        polygons.push_back(polygon);
    }
    return polygons;
}

class SolidFromAView : public ::testing::TestWithParam<SolidView> {
protected:
    void SetUp() override
    {
        // In line mode, feedback would return line tokens in place of polygons. The matrices and
        // viewport are read only after lookFrom, so that project maps points as the draw under
        // test will.
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        lookFrom(GetParam());
        glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
    }

    Vec3 project(const Vec3& p) const
    {
        Vec3 w{};
        gluProject(p.x, p.y, p.z, modelview, projection, viewport, &w.x, &w.y, &w.z);
        return w;
    }

    // The face a feedback triangle belongs to, and which corner each of its
    // vertices is; -1 when it matches none.
    int matchFace(const std::vector<Face>& faces, const FeedbackPolygon& polygon,
                  std::vector<int>* cornerOfVertex) const
    {
        // A face matches when each vertex of the polygon falls within 0.01 pixel of one of its
        // corners. Half a side quad thus matches with three of its four corners. Adjacent faces
        // share only two corners, so the third vertex tells them apart. cornerOfVertex is written
        // only on a match.
        for (std::size_t f = 0; f < faces.size(); ++f) {
            std::vector<int> corners;
            for (const FeedbackVertex& v : polygon) {
                for (std::size_t c = 0; c < faces[f].corners.size(); ++c) {
                    Vec3 w = project(faces[f].corners[c].position);
                    if (std::fabs(w.x - v.x) < 0.01 && std::fabs(w.y - v.y) < 0.01) {
                        corners.push_back(static_cast<int>(c));
                        break;
                    }
                }
            }
            if (corners.size() == polygon.size()) {
                *cornerOfVertex = corners;
                return static_cast<int>(f);
            }
        }
        return -1;
    }

    GLdouble modelview[16];
    GLdouble projection[16];
    GLint viewport[4];
};

TEST_P(SolidFromAView, ExactlyTheFacesLookingAtTheViewerReachTheRasteriser)
{
    const std::vector<Face> faces = expectedFaces();
    std::set<std::string> expected;
    const double* e = GetParam().eye;
    const Vec3 eye{e[0], e[1], e[2]};
    for (const Face& face : faces) {
        double margin = 0;
        if (facesViewer(face, eye, &margin)) {
            expected.insert(face.name);
        }
        // Near edge-on, rounding could decide whether GL culls the face, so such a view is
        // rejected. A margin of 0.02 puts the eye about 1.1 degrees out of the face's plane, seen
        // from its first corner.
        ASSERT_GT(margin, 0.02) << face.name << " is nearly edge-on in this view";
    }

    for (void (*draw)() : {drawSolidFlat, drawSolidSmooth}) {
        // A multiset, because how often a face arrives is checked as well as whether it does.
        std::multiset<std::string> seen;
        for (const FeedbackPolygon& polygon : feedback(draw)) {
            std::vector<int> corners;
            int f = matchFace(faces, polygon, &corners);
            ASSERT_GE(f, 0) << "a polygon that is no face of the solid";
            seen.insert(faces[f].name);
            for (std::size_t k = 0; k < polygon.size(); ++k) {
                // The flat routine is held to each corner's own colour here too; what flat shading
                // makes of them is checked on pixels in SolidOnScreen.
                const Colour& c = faces[f].corners[corners[k]].colour;
                EXPECT_FLOAT_EQ(polygon[k].r, c[0]) << faces[f].name;
                EXPECT_FLOAT_EQ(polygon[k].g, c[1]) << faces[f].name;
                EXPECT_FLOAT_EQ(polygon[k].b, c[2]) << faces[f].name;
            }
        }
        // A side quad arrives as two triangles, a cap triangle as one.
        std::set<std::string> distinct(seen.begin(), seen.end());
        EXPECT_EQ(distinct, expected);
        for (const std::string& name : distinct) {
            EXPECT_EQ(seen.count(name), name.rfind("side", 0) == 0 ? 2u : 1u) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Views, SolidFromAView, ::testing::ValuesIn(solidViews),
                         [](const auto& info) { return std::string(info.param.name); });

struct RoutineCase {
    const char* name;
    void (*draw)();
    GLint shadeModel;
};

// Found by GoogleTest through the type's namespace; without it a failing case would be printed as
// raw bytes.
void PrintTo(const RoutineCase& c, std::ostream* os)
{
    *os << c.name;
}

class SolidRoutine : public ::testing::TestWithParam<RoutineCase> {};

TEST_P(SolidRoutine, LeavesItsShadeModelCounterClockwiseFrontAndLastBottomColour)
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Any transform but the identity would do: a routine that reset the matrix, or left one of its
    // own behind, would then change the values compared below.
    glTranslatef(0.25f, -0.5f, -20.0f);
    GLfloat before[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    // The shade model and the front face start as the opposite of what is expected, so the checks
    // pass only if the routine sets both itself.
    glShadeModel(GetParam().shadeModel == GL_FLAT ? GL_SMOOTH : GL_FLAT);
    glFrontFace(GL_CW);

    GetParam().draw();

    GLint value = 0;
    glGetIntegerv(GL_SHADE_MODEL, &value);
    EXPECT_EQ(value, GetParam().shadeModel);
    glGetIntegerv(GL_FRONT_FACE, &value);
    EXPECT_EQ(value, GL_CCW);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    // This is the lowered magenta of rim vertex 0, which closes the bottom cap. 0.5 and 0 are
    // exact in float, so plain equality holds.
    EXPECT_EQ(colour[0], 0.5f);
    EXPECT_EQ(colour[1], 0.0f);
    EXPECT_EQ(colour[2], 0.5f);
    GLfloat after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    // Copied into vectors because comparing the arrays themselves would compare their addresses.
    EXPECT_EQ(std::vector<GLfloat>(before, before + 16), std::vector<GLfloat>(after, after + 16));
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, GL_MODELVIEW);
    // GL keeps an error flag until it is read, so this covers every call above.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Both, SolidRoutine,
                         ::testing::Values(RoutineCase{"Flat", drawSolidFlat, GL_FLAT},
                                           RoutineCase{"Smooth", drawSolidSmooth, GL_SMOOTH}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SolidRim, ApothemIsTheFloatNearestHalfRootThree)
{
    EXPECT_EQ(hexApothem, 0.8660254f);
    EXPECT_EQ(hexRadius, 1.0f);
    EXPECT_EQ(hexHalfRadius, 0.5f);
}

// The picture the scene draws at the start, looked at where faces are.
class SolidOnScreen : public ::testing::Test {
protected:
    // The view angles are globals that another test may have turned, so they are reset before
    // drawing. The resize comes before the draw, and the picture is read last.
    void SetUp() override
    {
        viewAzimuth = 0.0f;
        viewElevation = 0.0f;
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        reshapeWindow(360, 360);
        drawScene();
        picture = readWindowPicture();
    }

    // The pixel where a point of the copy at offset `copyX` lands.
    std::array<int, 3> pixelAt(double copyX, double x, double y, double z) const
    {
        GLdouble m[16];
        GLdouble p[16];
        // Must equal the size given to reshapeWindow in SetUp, or the probes land on other pixels.
        GLint v[4] = {0, 0, 360, 360};
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        // Repeats the placement of a copy in the scene at the zero view angles: the flat copy
        // (+1.5) stands at x = 1 and the smooth one (-1.5) at x = -2, both 25 units away. The push
        // and pop keep the caller's modelview matrix, but the matrix mode is left at
        // GL_PROJECTION.
        glTranslated(-0.5 + copyX, 0, -25);
        glGetDoublev(GL_MODELVIEW_MATRIX, m);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glGetDoublev(GL_PROJECTION_MATRIX, p);
        GLdouble wx = 0;
        GLdouble wy = 0;
        GLdouble wz = 0;
        gluProject(x, y, z, m, p, v, &wx, &wy, &wz);
        // GL counts window rows from the bottom and the picture from the top, so wy = 0.5 reads
        // row 359 of 360.
        const std::uint8_t* rgb =
            picture.at(static_cast<int>(wx), picture.height - 1 - static_cast<int>(wy));
        return {rgb[0], rgb[1], rgb[2]};
    }

    Picture picture;
};

const double apothem = std::sqrt(3.0) * 0.5;

TEST_F(SolidOnScreen, FlatFacesTakeTheirLastVertexColourThroughout)
{
    struct Probe {
        const char* face;
        double x, y, z;
        std::array<int, 3> rgb;
    };
    // Points across each face, not only its middle: a flat face is one colour.
    const Probe probes[] = {
        {"side 0-1, left", -0.3, 0.5, apothem, {255, 0, 0}},
        {"side 0-1, right", 0.3, 0.2, apothem, {255, 0, 0}},
        {"side 0-1, top", 0.0, 0.9, apothem, {255, 0, 0}},
        {"side 5-6, middle", -0.75, 0.5, apothem / 2, {255, 0, 255}},
        {"side 5-6, low", -0.8, 0.15, apothem * 0.4, {255, 0, 255}},
        {"top over 0-1", 0.0, 1.5 - 0.5 * 0.35, apothem * 0.35, {255, 128, 128}},
        {"bottom under 0-1", 0.0, -0.5 + 0.5 * 0.35, apothem * 0.35, {128, 0, 0}},
    };
    for (const Probe& probe : probes) {
        std::array<int, 3> got = pixelAt(+1.5, probe.x, probe.y, probe.z);
        for (int c = 0; c < 3; ++c) {
            // A channel of 0.5 is 127.5 of 255 and may be stored as 127 or 128, hence the
            // tolerance of 1.
            EXPECT_NEAR(got[c], probe.rgb[c], 1) << probe.face << " channel " << c;
        }
    }
}

TEST_F(SolidOnScreen, SmoothFacesBlendTheirVertexColours)
{
    // Side 0-1 runs from magenta (vertex 0) to red (vertex 1): blue fades.
    std::array<int, 3> nearMagenta = pixelAt(-1.5, -0.35, 0.5, apothem);
    std::array<int, 3> nearRed = pixelAt(-1.5, 0.35, 0.5, apothem);
    // Both ends of the edge have full red, so red stays at 255 across the whole face.
    EXPECT_EQ(nearMagenta[0], 255);
    EXPECT_EQ(nearRed[0], 255);
    // Blue falls linearly from x = -0.5 to 0.5: at -0.35 it is 0.85, about 217, and at 0.35 it is
    // 0.15, about 38. The limits leave room on both sides.
    EXPECT_GT(nearMagenta[2], 170);
    EXPECT_LT(nearRed[2], 85);
    // The top cap fades from the white apex toward the rim colours.
    std::array<int, 3> nearApex = pixelAt(-1.5, 0.0, 1.5 - 0.5 * 0.15, apothem * 0.15);
    std::array<int, 3> nearRim = pixelAt(-1.5, 0.0, 1.5 - 0.5 * 0.85, apothem * 0.85);
    // Green goes from 1 at the apex to 0.5 at this rim edge: 15% of the way down it is 0.925,
    // about 236, and at 85% it is 0.575, about 147.
    EXPECT_GT(nearApex[1], 215);
    EXPECT_LT(nearRim[1], 160);
}

}  // namespace
