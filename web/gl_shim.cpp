// What desktop GL does with the viewer's glBegin/glEnd primitives, rebuilt
// on what WebGL draws. The viewer draws only quad strips and triangle fans
// (render/solid.cpp), with both sides' polygon mode set together to GL_FILL
// or GL_LINE (app/key_controls.cpp), so that is all this handles: each
// primitive is cut into its polygons with GL's winding and provoking vertex
// (the last vertex of each quad or fan triangle), and each polygon goes out
// as plain triangles, or in line mode as its outline in GL_LINES, every
// vertex in the colour it is drawn in; web/library_gl.js draws each batch
// with one drawArrays. Any other primitive, mode or order of calls
// writes one line on stderr naming the call and the value and aborts: a
// picture drawn wrong without a word would be worse.
//
// This file is compiled without the header that renames the calls, so the
// GL calls here are the backend's own (Mesa's, in the desktop test).
#include "gl_shim.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Vertex {
    GLfloat position[3];
    GLfloat colour[3];
};

// What one vertex is to the backend: 16 bytes, as its shader reads them.
struct DrawnVertex {
    GLfloat position[3];
    GLubyte colour[4];
};
static_assert(sizeof(DrawnVertex) == 16, "the backend reads 16 bytes a vertex");

// A quad or a triangle: its corners' vertex indices in winding order (the
// fourth unused in a triangle), and its provoking vertex.
struct Polygon {
    std::size_t corners[4];
    std::size_t count;
    std::size_t provoking;
};

GLenum primitive = 0;
bool inPrimitive = false;
std::vector<Vertex> vertices;
std::vector<Polygon> polygons;
std::vector<DrawnVertex> drawn;
GLfloat currentColour[3] = {1.0f, 1.0f, 1.0f};
GLenum shadeModel = GL_SMOOTH;
GLenum polygonMode = GL_FILL;

// Put together without printf, which the page would otherwise carry only
// for this.
[[noreturn]] void stop(const char* message)
{
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

[[noreturn]] void refuse(const char* call, const char* what, GLenum value)
{
    char hex[] = "0x00000000";
    const int digits = value > 0xFFFF ? 8 : 4;
    for (int k = 0; k < digits; ++k) {
        hex[1 + digits - k] = "0123456789ABCDEF"[(value >> (4 * k)) & 0xF];
    }
    hex[2 + digits] = '\0';
    std::fputs(call, stderr);
    std::fputs(": ", stderr);
    std::fputs(what, stderr);
    std::fputs(" ", stderr);
    std::fputs(hex, stderr);
    stop(" is not one the GL layer draws (web/gl_shim.cpp)");
}

// GL's decomposition of the two primitives into polygons.
void splitPrimitive()
{
    const std::size_t n = vertices.size();
    polygons.clear();
    if (primitive == GL_QUAD_STRIP) {
        // Quad i runs 2i, 2i+1, 2i+3, 2i+2 round its edge.
        for (std::size_t i = 0; i + 3 < n; i += 2) {
            polygons.push_back({{i, i + 1, i + 3, i + 2}, 4, i + 3});
        }
    } else {
        for (std::size_t i = 1; i + 1 < n; ++i) {
            polygons.push_back({{0, i, i + 1, 0}, 3, i + 1});
        }
    }
}

// Twice the signed area of the polygon in normalised device coordinates,
// which has the sign of its area in window coordinates. GL takes the area
// after clipping; this takes it before, which is the same for a polygon
// wholly in front of the eye (w > 0), as every one of the viewer's is.
float signedArea(const Polygon& polygon, const GLfloat (&mvp)[16])
{
    float x[4];
    float y[4];
    for (std::size_t k = 0; k < polygon.count; ++k) {
        const GLfloat* p = vertices[polygon.corners[k]].position;
        float clip[4];
        for (int row = 0; row < 4; ++row) {
            clip[row] = mvp[row] * p[0] + mvp[4 + row] * p[1] + mvp[8 + row] * p[2] + mvp[12 + row];
        }
        x[k] = clip[0] / clip[3];
        y[k] = clip[1] / clip[3];
    }
    float area = 0.0f;
    for (std::size_t k = 0; k < polygon.count; ++k) {
        const std::size_t next = (k + 1) % polygon.count;
        area += x[k] * y[next] - x[next] * y[k];
    }
    return area;
}

void modelViewProjection(GLfloat (&mvp)[16])
{
    GLfloat modelView[16];
    GLfloat projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += projection[4 * k + row] * modelView[4 * column + k];
            }
            mvp[4 * column + row] = sum;
        }
    }
}

// A colour channel as the backend's byte: the float times 255, truncated.
// Mesa rounds instead, so a half channel is 127 here and 128 on the
// desktop; the reference rule allows that, and the page's own pictures
// (tests/web/reference/), held to it byte for byte, are drawn with these
// bytes.
GLubyte channelByte(GLfloat channel)
{
    return static_cast<GLubyte>(static_cast<double>(channel) * 255.0);
}

void emit(std::size_t index, std::size_t provoking)
{
    const Vertex& v = vertices[index];
    const GLfloat* colour = shadeModel == GL_FLAT ? vertices[provoking].colour : v.colour;
    drawn.push_back(
        {{v.position[0], v.position[1], v.position[2]},
         {channelByte(colour[0]), channelByte(colour[1]), channelByte(colour[2]), 255}});
}

void draw(GLenum mode)
{
    if (!drawn.empty()) {
        velsidraWebDraw(mode, drawn.data(), static_cast<GLsizei>(drawn.size()));
        drawn.clear();
    }
}

// Filled: every polygon as a fan of triangles from its first corner, in
// its winding; WebGL culls triangles as GL culls polygons.
void fillPolygons()
{
    for (const Polygon& polygon : polygons) {
        for (std::size_t k = 1; k + 1 < polygon.count; ++k) {
            emit(polygon.corners[0], polygon.provoking);
            emit(polygon.corners[k], polygon.provoking);
            emit(polygon.corners[k + 1], polygon.provoking);
        }
    }
    draw(GL_TRIANGLES);
}

// Lines: WebGL culls no line, so the polygons GL would cull are left out
// here, by their signed area under the current matrices, front face and
// cull face; the outline of each of the rest in its winding.
void outlinePolygons()
{
    GLfloat mvp[16];
    modelViewProjection(mvp);
    GLint frontFace = GL_CCW;
    GLint cullFace = GL_BACK;
    glGetIntegerv(GL_FRONT_FACE, &frontFace);
    glGetIntegerv(GL_CULL_FACE_MODE, &cullFace);
    const bool culling = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    for (const Polygon& polygon : polygons) {
        if (culling) {
            const float area = signedArea(polygon, mvp);
            const bool front = frontFace == GL_CCW ? area > 0.0f : area < 0.0f;
            if (cullFace == GL_FRONT_AND_BACK || (cullFace == GL_FRONT) == front) {
                continue;
            }
        }
        for (std::size_t k = 0; k < polygon.count; ++k) {
            emit(polygon.corners[k], polygon.provoking);
            emit(polygon.corners[(k + 1) % polygon.count], polygon.provoking);
        }
    }
    draw(GL_LINES);
}

}  // namespace

void velsidraWebBegin(GLenum mode)
{
    if (inPrimitive) {
        stop("glBegin: inside glBegin/glEnd");
    }
    if (mode != GL_QUAD_STRIP && mode != GL_TRIANGLE_FAN) {
        refuse("glBegin", "mode", mode);
    }
    primitive = mode;
    inPrimitive = true;
    vertices.clear();
}

void velsidraWebEnd()
{
    if (!inPrimitive) {
        stop("glEnd: no glBegin before it");
    }
    inPrimitive = false;
    splitPrimitive();
    if (polygonMode == GL_FILL) {
        fillPolygons();
    } else {
        outlinePolygons();
    }
}

void velsidraWebVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    if (!inPrimitive) {
        stop("glVertex3f: outside glBegin/glEnd");
    }
    vertices.push_back({{x, y, z}, {currentColour[0], currentColour[1], currentColour[2]}});
}

void velsidraWebColor3f(GLfloat red, GLfloat green, GLfloat blue)
{
    currentColour[0] = red;
    currentColour[1] = green;
    currentColour[2] = blue;
}

void velsidraWebShadeModel(GLenum mode)
{
    if (mode != GL_FLAT && mode != GL_SMOOTH) {
        refuse("glShadeModel", "mode", mode);
    }
    shadeModel = mode;
}

void velsidraWebPolygonMode(GLenum face, GLenum mode)
{
    if (face != GL_FRONT_AND_BACK) {
        refuse("glPolygonMode", "face", face);
    }
    if (mode != GL_FILL && mode != GL_LINE) {
        refuse("glPolygonMode", "mode", mode);
    }
    polygonMode = mode;
}
