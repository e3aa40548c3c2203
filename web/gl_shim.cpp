// What desktop GL does with a glBegin/glEnd primitive, rebuilt on what
// WebGL draws: each primitive is cut into its polygons, with GL's winding and
// provoking vertex (the last vertex of each triangle or quad, the first of a
// GL_POLYGON), and each polygon goes out as plain triangles, or as its
// outline in GL_LINES while its side is in line mode, every vertex with the
// colour it is drawn in; web/library_velsidra.js draws each batch with one
// drawArrays. This file is compiled without the header that renames the
// calls, so the GL calls here are the backend's own.
#include "gl_shim.h"

#include <cstddef>
#include <initializer_list>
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

struct Polygon {
    std::size_t first;  // into corners
    std::size_t count;
    std::size_t provoking;  // into vertices
};

GLenum primitive = 0;
bool inPrimitive = false;
std::vector<Vertex> vertices;
std::vector<std::size_t> corners;  // vertex indices of every polygon, in winding order
std::vector<Polygon> polygons;
std::vector<const Polygon*> filled;
std::vector<const Polygon*> outlined;
std::vector<DrawnVertex> drawn;
GLfloat currentColour[3] = {1.0f, 1.0f, 1.0f};
GLenum shadeModel = GL_SMOOTH;
GLenum frontMode = GL_FILL;
GLenum backMode = GL_FILL;

void addPolygon(std::initializer_list<std::size_t> indices, std::size_t provoking)
{
    polygons.push_back({corners.size(), indices.size(), provoking});
    corners.insert(corners.end(), indices);
}

// GL's decomposition of each kind of primitive into polygons.
void splitPrimitive()
{
    const std::size_t n = vertices.size();
    switch (primitive) {
    case GL_TRIANGLES:
        for (std::size_t i = 0; i + 2 < n; i += 3) {
            addPolygon({i, i + 1, i + 2}, i + 2);
        }
        break;
    case GL_TRIANGLE_STRIP:
        // Every second triangle swaps its first two corners to keep the
        // strip's winding.
        for (std::size_t i = 0; i + 2 < n; ++i) {
            if (i % 2 == 0) {
                addPolygon({i, i + 1, i + 2}, i + 2);
            } else {
                addPolygon({i + 1, i, i + 2}, i + 2);
            }
        }
        break;
    case GL_TRIANGLE_FAN:
        for (std::size_t i = 1; i + 1 < n; ++i) {
            addPolygon({0, i, i + 1}, i + 1);
        }
        break;
    case GL_QUADS:
        for (std::size_t i = 0; i + 3 < n; i += 4) {
            addPolygon({i, i + 1, i + 2, i + 3}, i + 3);
        }
        break;
    case GL_QUAD_STRIP:
        // Quad i runs 2i, 2i+1, 2i+3, 2i+2 round its edge.
        for (std::size_t i = 0; i + 3 < n; i += 2) {
            addPolygon({i, i + 1, i + 3, i + 2}, i + 3);
        }
        break;
    case GL_POLYGON:
        if (n >= 3) {
            polygons.push_back({corners.size(), n, 0});
            for (std::size_t i = 0; i < n; ++i) {
                corners.push_back(i);
            }
        }
        break;
    default:
        break;
    }
}

// Twice the signed area of the polygon in normalised device coordinates,
// which has the sign of its area in window coordinates. GL takes the area
// after clipping; this takes it before, which is the same for a polygon
// wholly in front of the eye (w > 0), as every one of the viewer's is.
float signedArea(const Polygon& polygon, const GLfloat (&mvp)[16])
{
    float x[2] = {0, 0};
    float y[2] = {0, 0};
    float area = 0.0f;
    for (std::size_t k = 0; k <= polygon.count; ++k) {
        const GLfloat* p = vertices[corners[polygon.first + k % polygon.count]].position;
        float clip[4];
        for (int row = 0; row < 4; ++row) {
            clip[row] = mvp[row] * p[0] + mvp[4 + row] * p[1] + mvp[8 + row] * p[2] + mvp[12 + row];
        }
        x[k % 2] = clip[0] / clip[3];
        y[k % 2] = clip[1] / clip[3];
        if (k > 0) {
            area += x[(k - 1) % 2] * y[k % 2] - x[k % 2] * y[(k - 1) % 2];
        }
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

// A colour channel as GL's byte: the float times 255, truncated, as the
// browser build has always drawn it (and its pictures are held to).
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
    velsidraWebDraw(mode, drawn.data(), static_cast<GLsizei>(drawn.size()));
    drawn.clear();
}

void drawPolygons()
{
    // Only a side not filled needs to know which side is towards the eye;
    // filled triangles keep their winding and GL culls them itself.
    const bool allFilled = frontMode == GL_FILL && backMode == GL_FILL;
    GLfloat mvp[16] = {};
    GLint frontFace = GL_CCW;
    GLint cullFace = GL_BACK;
    bool culling = false;
    if (!allFilled) {
        modelViewProjection(mvp);
        glGetIntegerv(GL_FRONT_FACE, &frontFace);
        glGetIntegerv(GL_CULL_FACE_MODE, &cullFace);
        culling = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    }
    filled.clear();
    outlined.clear();
    for (const Polygon& polygon : polygons) {
        GLenum mode = GL_FILL;
        if (!allFilled) {
            float area = signedArea(polygon, mvp);
            bool front = frontFace == GL_CCW ? area > 0.0f : area < 0.0f;
            if (culling && (cullFace == GL_FRONT_AND_BACK || (cullFace == GL_FRONT) == front)) {
                continue;
            }
            mode = front ? frontMode : backMode;
        }
        // GL_POINT is drawn as GL_LINE: the viewer never asks for it.
        (mode == GL_FILL ? filled : outlined).push_back(&polygon);
    }
    if (!filled.empty()) {
        for (const Polygon* polygon : filled) {
            for (std::size_t k = 1; k + 1 < polygon->count; ++k) {
                emit(corners[polygon->first], polygon->provoking);
                emit(corners[polygon->first + k], polygon->provoking);
                emit(corners[polygon->first + k + 1], polygon->provoking);
            }
        }
        draw(GL_TRIANGLES);
    }
    if (!outlined.empty()) {
        for (const Polygon* polygon : outlined) {
            for (std::size_t k = 0; k < polygon->count; ++k) {
                emit(corners[polygon->first + k], polygon->provoking);
                emit(corners[polygon->first + (k + 1) % polygon->count], polygon->provoking);
            }
        }
        draw(GL_LINES);
    }
}

}  // namespace

void velsidraWebBegin(GLenum mode)
{
    primitive = mode;
    inPrimitive = true;
    vertices.clear();
}

void velsidraWebEnd()
{
    if (!inPrimitive) {
        return;
    }
    inPrimitive = false;
    corners.clear();
    polygons.clear();
    splitPrimitive();
    if (primitive == GL_POINTS || primitive == GL_LINES || primitive == GL_LINE_STRIP ||
        primitive == GL_LINE_LOOP) {
        // Not polygons: polygon mode and culling do not apply, and each
        // vertex keeps its own colour (the viewer draws none of these).
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            emit(i, i);
        }
        draw(primitive);
        return;
    }
    drawPolygons();
}

void velsidraWebVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    if (inPrimitive) {
        vertices.push_back({{x, y, z}, {currentColour[0], currentColour[1], currentColour[2]}});
    }
}

void velsidraWebColor3f(GLfloat red, GLfloat green, GLfloat blue)
{
    currentColour[0] = red;
    currentColour[1] = green;
    currentColour[2] = blue;
}

void velsidraWebShadeModel(GLenum mode)
{
    shadeModel = mode;
}

void velsidraWebPolygonMode(GLenum face, GLenum mode)
{
    if (face == GL_FRONT || face == GL_FRONT_AND_BACK) {
        frontMode = mode;
    }
    if (face == GL_BACK || face == GL_FRONT_AND_BACK) {
        backMode = mode;
    }
}
