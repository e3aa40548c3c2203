// The browser build's GL layer (web/gl_shim.cpp), run on the desktop under
// Mesa: for the solid's own drawing code (render/solid.cpp compiled a second
// time as the web build compiles it, with the layer's renaming header
// force-included), what the layer hands on must be exactly what Mesa's
// feedback reports for the desktop solid under the same state, positions
// and colours included.
//
// What the layer hands on is drawn, as the browser's backend draws it, with
// plain GL: every triangle or line it hands velsidraWebDraw is drawn at once
// as GL_TRIANGLES or GL_LINES, in feedback mode, under the matrices, cull
// face and front face the layer saw, in GL_FILL and GL_SMOOTH (WebGL has
// neither polygon mode nor flat shading), each vertex in its colour byte. So
// GL culls its filled triangles as WebGL does, and both sides of the
// comparison are window coordinates from the same GL. Each primitive is
// preceded by a glPassThrough of its number, so that a wrong one is named.
#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "gl_window.h"
#include "solid.h"

// The layer's entry points, without its renaming of the GL calls: this
// file's own GL calls are Mesa's.
#include "gl_shim.h"
#undef glBegin
#undef glEnd
#undef glVertex3f
#undef glColor3f
#undef glShadeModel
#undef glPolygonMode

// The solid compiled through the layer (renamed for this test, so that the
// desktop solid links beside it).
void shimDrawSolidFlat();
void shimDrawSolidSmooth();

namespace {

// One vertex as GL's feedback gives it (GL_3D_COLOR): window coordinates
// and an RGBA colour.
struct Point {
    float x, y, z;
    float colour[4];
};

// A triangle (its three corners), or the outline of one polygon (its edges,
// two points each, round the polygon).
struct Primitive {
    std::vector<Point> points;
    int handedOn = -1;  // the layer's number for it, -1 for GL's own
};

std::vector<GLfloat> feedbackBuffer(1 << 16);

void startFeedback()
{
    glFeedbackBuffer(static_cast<GLsizei>(feedbackBuffer.size()), GL_3D_COLOR,
                     feedbackBuffer.data());
    glRenderMode(GL_FEEDBACK);
}

// What GL reported since startFeedback: filled polygons, and lines grouped
// into outlines. Where the layer's primitives were drawn, each is preceded
// by a pass-through marker with its number, and an outline is the lines
// from one marker to the next; in GL's own line mode, each polygon's
// outline starts with a GL_LINE_RESET_TOKEN.
struct Reported {
    std::vector<Primitive> filled;
    std::vector<Primitive> outlines;
};

Reported endFeedback()
{
    const GLint size = glRenderMode(GL_RENDER);
    Reported reported;
    EXPECT_GE(size, 0) << "the feedback buffer overflowed";
    int number = -1;
    bool afterMarker = false;
    auto at = [](GLint i) { return &feedbackBuffer[static_cast<std::size_t>(i)]; };
    auto point = [&](GLint i) {
        const GLfloat* v = at(i);
        return Point{v[0], v[1], v[2], {v[3], v[4], v[5], v[6]}};
    };
    for (GLint i = 0; i < size;) {
        const GLfloat token = *at(i);
        if (token == GL_PASS_THROUGH_TOKEN) {
            number = static_cast<int>(*at(i + 1));
            afterMarker = true;
            i += 2;
        } else if (token == GL_POLYGON_TOKEN) {
            const int count = static_cast<int>(*at(i + 1));
            Primitive polygon{{}, number};
            for (int k = 0; k < count; ++k) {
                polygon.points.push_back(point(i + 2 + 7 * k));
            }
            reported.filled.push_back(polygon);
            i += 2 + 7 * count;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            const bool starts = number >= 0 ? afterMarker : token == GL_LINE_RESET_TOKEN;
            if (starts || reported.outlines.empty()) {
                reported.outlines.push_back({{}, number});
            }
            afterMarker = false;
            reported.outlines.back().points.push_back(point(i + 1));
            reported.outlines.back().points.push_back(point(i + 8));
            i += 15;
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
    }
    return reported;
}

// What the layer has handed on so far, numbered in order, and the draw call
// (counted from 1: one for each glBegin/glEnd that draws anything) each of
// its primitives came from.
int handedOnCount = 0;
int drawCalls = 0;
std::vector<int> drawCallOf;

// One vertex as gl_shim.h says the backend is given it.
struct DrawnVertex {
    GLfloat position[3];
    GLubyte colour[4];
};
static_assert(sizeof(DrawnVertex) == 16, "16 bytes a vertex");

}  // namespace

// The backend's one drawing call, here: draw it with GL at once, as above.
// The lines of one polygon's outline share a number, so that GL's feedback
// groups them as it groups its own polygon's outline: the layer hands on
// each outline as its edges round the polygon, which close where they
// started.
extern "C" void velsidraWebDraw(GLenum mode, const void* vertices, GLsizei count)
{
    const auto* drawn = static_cast<const DrawnVertex*>(vertices);
    ASSERT_TRUE(mode == GL_TRIANGLES || mode == GL_LINES) << "mode " << mode;
    const GLsizei step = mode == GL_TRIANGLES ? 3 : 2;
    ASSERT_EQ(count % step, 0) << "a part of a primitive in mode " << mode;
    const DrawnVertex* outlineStart = nullptr;
    ++drawCalls;
    for (GLsizei first = 0; first < count; first += step) {
        const DrawnVertex* v = drawn + first;
        if (mode == GL_TRIANGLES || outlineStart == nullptr) {
            glPassThrough(static_cast<GLfloat>(handedOnCount++));
            drawCallOf.push_back(drawCalls);
            outlineStart = v;
        }
        glBegin(mode);
        for (GLsizei k = 0; k < step; ++k) {
            glColor4ubv(v[k].colour);
            glVertex3fv(v[k].position);
        }
        glEnd();
        if (mode == GL_LINES) {
            const GLfloat* end = v[1].position;
            const GLfloat* start = outlineStart->position;
            if (end[0] == start[0] && end[1] == start[1] && end[2] == start[2]) {
                outlineStart = nullptr;
            }
        }
    }
}

namespace {

std::string describe(const Point& p)
{
    char text[160];
    std::snprintf(text, sizeof text, "(%.3f, %.3f, %.5f) colour (%.4f, %.4f, %.4f, %.4f)", p.x, p.y,
                  p.z, p.colour[0], p.colour[1], p.colour[2], p.colour[3]);
    return text;
}

// A colour channel as the backend's byte: GL's float times 255, truncated
// (web/gl_shim.cpp says why); and the byte the layer handed on, back from
// the float GL made of it.
int expectedByte(float channel)
{
    return static_cast<int>(static_cast<double>(channel) * 255.0);
}
int handedOnByte(float channel)
{
    return static_cast<int>(std::lround(static_cast<double>(channel) * 255.0));
}

bool samePosition(const Point& a, const Point& b)
{
    // Both are GL's own arithmetic on the same floats; the tolerance is for
    // nothing but GL's freedom to order it.
    return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f &&
           std::fabs(a.z - b.z) < 1e-5f;
}

bool sameColour(const Point& expected, const Point& got)
{
    for (int c = 0; c < 4; ++c) {
        if (expectedByte(expected.colour[c]) != handedOnByte(got.colour[c])) {
            return false;
        }
    }
    return true;
}

// How far `got` is turned from `expected` (in corners of a triangle, in
// edges of an outline): the first turn that puts every point where it is
// expected; -1 when none does.
int turnOf(const Primitive& expected, const Primitive& got, std::size_t stride)
{
    const std::size_t n = expected.points.size();
    if (got.points.size() != n) {
        return -1;
    }
    for (std::size_t turn = 0; turn < n; turn += stride) {
        bool all = true;
        for (std::size_t k = 0; k < n && all; ++k) {
            all = samePosition(expected.points[k], got.points[(k + turn) % n]);
        }
        if (all) {
            return static_cast<int>(turn);
        }
    }
    return -1;
}

bool same(const Primitive& expected, const Primitive& got, std::size_t stride)
{
    const int turn = turnOf(expected, got, stride);
    if (turn < 0) {
        return false;
    }
    const std::size_t n = expected.points.size();
    for (std::size_t k = 0; k < n; ++k) {
        if (!sameColour(expected.points[k], got.points[(k + static_cast<std::size_t>(turn)) % n])) {
            return false;
        }
    }
    return true;
}

// Why `got` is not `expected`, point by point, as it reads best: where the
// positions match under some turn, the first colour that differs; where
// they match under none, every point of both.
std::string difference(const Primitive& expected, const Primitive& got, std::size_t stride)
{
    std::ostringstream out;
    const int turn = turnOf(expected, got, stride);
    const std::size_t n = expected.points.size();
    if (turn >= 0) {
        for (std::size_t k = 0; k < n; ++k) {
            const Point& g = got.points[(k + static_cast<std::size_t>(turn)) % n];
            if (!sameColour(expected.points[k], g)) {
                out << "vertex " << k << ": expected colour bytes (";
                for (int c = 0; c < 4; ++c) {
                    out << (c > 0 ? ", " : "") << expectedByte(expected.points[k].colour[c]);
                }
                out << "), got (";
                for (int c = 0; c < 4; ++c) {
                    out << (c > 0 ? ", " : "") << handedOnByte(g.colour[c]);
                }
                out << ") at " << describe(g);
                return out.str();
            }
        }
    }
    out << "no turn of its vertices puts them where GL's are";
    for (std::size_t k = 0; k < std::max(n, got.points.size()); ++k) {
        out << "\n  vertex " << k << ": expected "
            << (k < n ? describe(expected.points[k]) : std::string("none")) << ", got "
            << (k < got.points.size() ? describe(got.points[k]) : std::string("none"));
    }
    return out.str();
}

// The layer's name for one of its primitives.
std::string named(const char* what, const Primitive& got)
{
    std::ostringstream out;
    out << "the layer's " << what << " " << got.handedOn;
    if (got.handedOn >= 0 && static_cast<std::size_t>(got.handedOn) < drawCallOf.size()) {
        out << ", in its draw call " << drawCallOf[static_cast<std::size_t>(got.handedOn)];
    }
    return out.str();
}

// Holds what the layer handed on, and GL did not cull, to what GL reported
// for the desktop solid, in order; the first wrong one fails and names
// itself. `stride` is 1 for triangles and 2 for outlines.
//
// GL's order is the layer's but for one thing: Mesa cuts a quad that runs
// v0, v1, v3, v2 round its edge into (v2, v0, v3) and (v0, v1, v3), the
// layer into (v0, v1, v3) and (v0, v3, v2): the same two triangles, across
// the same diagonal, each turning the same way, but taken in the other
// order and from another first corner. Neither changes a pixel: a triangle
// is filled the same from whichever corner it starts, and two triangles of
// one quad do not overlap. So a triangle is compared as its corners in
// their cycle, from any of them, and two neighbours that share an edge may
// come in either order. Likewise Mesa starts each outline at another
// corner, so an outline is compared as its edges in their cycle, each edge
// still the same way round.
void expectSame(const char* what, const std::vector<Primitive>& expected,
                const std::vector<Primitive>& got, std::size_t stride)
{
    auto shareEdge = [](const Primitive& a, const Primitive& b) {
        int shared = 0;
        for (const Point& p : a.points) {
            for (const Point& q : b.points) {
                shared += samePosition(p, q) ? 1 : 0;
            }
        }
        return shared == 2;
    };
    std::size_t i = 0;
    for (; i < expected.size() && i < got.size(); ++i) {
        if (same(expected[i], got[i], stride)) {
            continue;
        }
        // Two neighbours in the other order: each is held to the one in
        // its place, and a wrong one is named as itself.
        std::size_t wrong = i;
        std::size_t against = i;
        if (stride == 1 && i + 1 < expected.size() && i + 1 < got.size() &&
            shareEdge(expected[i], expected[i + 1]) &&
            turnOf(expected[i], got[i + 1], stride) >= 0 &&
            turnOf(expected[i + 1], got[i], stride) >= 0) {
            if (same(expected[i], got[i + 1], stride) && same(expected[i + 1], got[i], stride)) {
                ++i;
                continue;
            }
            const bool firstWrong = !same(expected[i], got[i + 1], stride);
            wrong = firstWrong ? i : i + 1;
            against = firstWrong ? i + 1 : i;
        }
        FAIL() << what << " " << wrong << " of GL's (" << named(what, got[against])
               << "): " << difference(expected[wrong], got[against], stride);
    }
    if (i < expected.size()) {
        FAIL() << "GL drew " << expected.size() << " " << what << "s, the layer handed on "
               << got.size() << " that GL did not cull; the first missing: "
               << difference(expected[i], Primitive{}, stride);
    }
    if (i < got.size()) {
        FAIL() << "GL drew " << expected.size() << " " << what << "s, the layer handed on "
               << got.size() << " that GL did not cull; the first extra is " << named(what, got[i])
               << ", from " << describe(got[i].points[0]);
    }
}

// From every side, and as the viewer's scene places the flat copy at the
// start (translated by (-0.5, 0, -25) and then by 1.5 along x), which has
// no eye and no up.
const SolidView sceneAtStart = {"SceneAtStart", {0, 0, 0}, {0, 0, 0}};
const std::vector<SolidView> views = [] {
    std::vector<SolidView> every(std::begin(solidViews), std::end(solidViews));
    every.push_back(sceneAtStart);
    return every;
}();

void setView(const SolidView& view)
{
    if (std::string(view.name) == sceneAtStart.name) {
        lookThroughTheScenesLens();
        glTranslatef(-0.5f, 0.0f, -25.0f);
        glTranslatef(1.5f, 0.0f, 0.0f);
    } else {
        lookFrom(view);
    }
}

// How the faces are culled: the viewer's (back faces, front faces
// counter-clockwise), and the others GL allows.
struct Culling {
    const char* name;
    bool enabled;
    GLenum cullFace;
    GLenum frontFace;  // at the solid's start; it sets GL_CW for its bottom
};

const Culling cullings[] = {
    {"CullBack", true, GL_BACK, GL_CCW},   {"CullBackFrontCw", true, GL_BACK, GL_CW},
    {"CullFront", true, GL_FRONT, GL_CCW}, {"CullBoth", true, GL_FRONT_AND_BACK, GL_CCW},
    {"NoCulling", false, GL_BACK, GL_CCW},
};

struct Shading {
    const char* name;
    void (*desktop)();
    void (*throughLayer)();
};

const Shading shadings[] = {
    {"Flat", drawSolidFlat, shimDrawSolidFlat},
    {"Smooth", drawSolidSmooth, shimDrawSolidSmooth},
};

struct Mode {
    const char* name;
    GLenum polygonMode;
};

const Mode modes[] = {{"Fill", GL_FILL}, {"Line", GL_LINE}};

void setCulling(const Culling& culling)
{
    if (culling.enabled) {
        glEnable(GL_CULL_FACE);
    } else {
        glDisable(GL_CULL_FACE);
    }
    glCullFace(culling.cullFace);
    glFrontFace(culling.frontFace);
}

// GL's feedback colours a filled polygon's vertices each in its own colour
// even under flat shading, though it fills the polygon in its provoking
// vertex's: the last of the triangle Mesa hands its rasteriser (it keeps a
// quad's provoking vertex last in both its triangles). So under flat
// shading every corner of a filled triangle takes the last one's colour.
// (LastFeedbackCornerColoursAFlatTriangle holds that reading to Mesa's
// pixels.) Outlines GL reports already in the polygon's colour.
void flattenFilled(std::vector<Primitive>& filled)
{
    for (Primitive& triangle : filled) {
        const Point& last = triangle.points.back();
        for (Point& p : triangle.points) {
            std::copy(last.colour, last.colour + 4, p.colour);
        }
    }
}

void PrintTo(const Shading& shading, std::ostream* os)
{
    *os << shading.name;
}
void PrintTo(const Mode& mode, std::ostream* os)
{
    *os << mode.name;
}
void PrintTo(const Culling& culling, std::ostream* os)
{
    *os << culling.name;
}

using Case = std::tuple<Shading, Mode, Culling, SolidView>;

class LayerAgainstFeedback : public ::testing::TestWithParam<Case> {};

TEST_P(LayerAgainstFeedback, HandsOnWhatGlDraws)
{
    const auto& [shading, mode, culling, view] = GetParam();
    setView(view);
    setCulling(culling);

    // The desktop solid under GL.
    glPolygonMode(GL_FRONT_AND_BACK, mode.polygonMode);
    startFeedback();
    shading.desktop();
    Reported expected = endFeedback();
    if (shading.desktop == drawSolidFlat) {
        flattenFilled(expected.filled);
    }

    // The same solid through the layer, drawn as the backend draws it.
    setCulling(culling);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glShadeModel(GL_SMOOTH);
    velsidraWebPolygonMode(GL_FRONT_AND_BACK, mode.polygonMode);
    handedOnCount = 0;
    drawCalls = 0;
    drawCallOf.clear();
    startFeedback();
    shading.throughLayer();
    const Reported got = endFeedback();
    velsidraWebPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glFrontFace(GL_CCW);

    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    if (mode.polygonMode == GL_FILL) {
        EXPECT_TRUE(expected.outlines.empty() && got.outlines.empty()) << "lines while filling";
        expectSame("triangle", expected.filled, got.filled, 1);
    } else {
        EXPECT_TRUE(expected.filled.empty() && got.filled.empty()) << "triangles in line mode";
        expectSame("outline", expected.outlines, got.outlines, 2);
    }
    // Each case draws something but for culling of both sides, so that no
    // case passes by drawing nothing.
    if (culling.cullFace != GL_FRONT_AND_BACK) {
        EXPECT_FALSE(expected.filled.empty() && expected.outlines.empty());
    }
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    const auto& [shading, mode, culling, view] = info.param;
    return std::string(shading.name) + mode.name + "_" + culling.name + "_" + view.name;
}

INSTANTIATE_TEST_SUITE_P(All, LayerAgainstFeedback,
                         ::testing::Combine(::testing::ValuesIn(shadings),
                                            ::testing::ValuesIn(modes),
                                            ::testing::ValuesIn(cullings),
                                            ::testing::ValuesIn(views)),
                         caseName);

// The reading flattenFilled rests on, held to Mesa's pixels: each filled
// triangle GL reports for the flat solid is filled, at its middle, in its
// last corner's colour (as Mesa makes bytes, rounded). Only triangles wide
// enough that the pixel nearest the middle is surely inside are looked at.
TEST(LastFeedbackCornerColoursAFlatTriangle, AtTheMiddleOfEveryWideTriangle)
{
    for (const SolidView& view : views) {
        setView(view);
        setCulling(cullings[0]);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        startFeedback();
        drawSolidFlat();
        const Reported reported = endFeedback();
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawSolidFlat();
        glFinish();
        int looked = 0;
        for (std::size_t t = 0; t < reported.filled.size(); ++t) {
            const std::vector<Point>& c = reported.filled[t].points;
            ASSERT_EQ(c.size(), 3u);
            const double area = std::fabs((c[1].x - c[0].x) * (c[2].y - c[0].y) -
                                          (c[2].x - c[0].x) * (c[1].y - c[0].y)) /
                                2;
            double perimeter = 0;
            for (int k = 0; k < 3; ++k) {
                perimeter += std::hypot(c[(k + 1) % 3].x - c[k].x, c[(k + 1) % 3].y - c[k].y);
            }
            if (2 * area / perimeter < 2.0) {
                continue;  // the inscribed circle's radius, in pixels
            }
            ++looked;
            const float x = (c[0].x + c[1].x + c[2].x) / 3;
            const float y = (c[0].y + c[1].y + c[2].y) / 3;
            GLubyte pixel[4] = {};
            glReadPixels(static_cast<GLint>(x), static_cast<GLint>(y), 1, 1, GL_RGBA,
                         GL_UNSIGNED_BYTE, pixel);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(pixel[k], std::lround(c[2].colour[k] * 255.0f))
                    << view.name << ", triangle " << t << " (at " << x << ", " << y << "), channel "
                    << k;
            }
        }
        EXPECT_GE(looked, 6) << view.name;
    }
}

// Anything the viewer does not draw stops the program, saying what it was.
struct Refused {
    const char* name;
    void (*call)();
    const char* message;
};

void PrintTo(const Refused& refused, std::ostream* os)
{
    *os << refused.name;
}

class GlLayerDeathTest : public ::testing::TestWithParam<Refused> {};

TEST_P(GlLayerDeathTest, StopsSayingWhatItCannotDraw)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GetParam().call(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, GlLayerDeathTest,
    ::testing::Values(
        Refused{"Triangles", [] { velsidraWebBegin(GL_TRIANGLES); },
                "^glBegin: mode 0x0004 is not one the GL layer draws \\(web/gl_shim.cpp\\)\n$"},
        Refused{"Polygon", [] { velsidraWebBegin(GL_POLYGON); }, "^glBegin: mode 0x0009 "},
        Refused{"QuadStripInsideFan",
                [] {
                    velsidraWebBegin(GL_TRIANGLE_FAN);
                    velsidraWebBegin(GL_QUAD_STRIP);
                },
                "^glBegin: inside glBegin/glEnd\n$"},
        Refused{"EndAlone", [] { velsidraWebEnd(); }, "^glEnd: no glBegin before it\n$"},
        Refused{"VertexOutside", [] { velsidraWebVertex3f(0, 0, 0); },
                "^glVertex3f: outside glBegin/glEnd\n$"},
        Refused{"FrontFaceOnly", [] { velsidraWebPolygonMode(GL_FRONT, GL_LINE); },
                "^glPolygonMode: face 0x0404 "},
        Refused{"Points", [] { velsidraWebPolygonMode(GL_FRONT_AND_BACK, GL_POINT); },
                "^glPolygonMode: mode 0x1B00 "},
        Refused{"ShadeModel", [] { velsidraWebShadeModel(GL_LINE); },
                "^glShadeModel: mode 0x1B01 "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
