// The six-sided solid, drawn in immediate mode from one table of rim
// vertices so that the flat and the smooth copy get identical data.
#include "solid.h"

#include <cmath>

#include "gl_headers.h"

const float hexRadius = 1.0f;
const float hexHalfRadius = 0.5f;
const float hexApothem = static_cast<float>(std::sqrt(3.0) * 0.5);

struct RimVertex {
    float x;
    float z;
    float side[3];
    float top[3];
    float bottom[3];
};

// The six rim corners in counter-clockwise order seen from above, and the
// first again to close the band. A top-cap colour lifts each 0 of the side
// colour to 0.5; a bottom-cap colour lowers each 1 to 0.5.
static const RimVertex rimVertices[] = {
    {-hexHalfRadius, +hexApothem, {1, 0, 1}, {1, 0.5f, 1}, {0.5f, 0, 0.5f}},
    {+hexHalfRadius, +hexApothem, {1, 0, 0}, {1, 0.5f, 0.5f}, {0.5f, 0, 0}},
    {+hexRadius, 0, {1, 1, 0}, {1, 1, 0.5f}, {0.5f, 0.5f, 0}},
    {+hexHalfRadius, -hexApothem, {0, 1, 0}, {0.5f, 1, 0.5f}, {0, 0.5f, 0}},
    {-hexHalfRadius, -hexApothem, {0, 1, 1}, {0.5f, 1, 1}, {0, 0.5f, 0.5f}},
    {-hexRadius, 0, {0, 0, 1}, {0.5f, 0.5f, 1}, {0, 0, 0.5f}},
    {-hexHalfRadius, +hexApothem, {1, 0, 1}, {1, 0.5f, 1}, {0.5f, 0, 0.5f}},
};

static void setColor(const float (&rgb)[3])
{
    glColor3f(rgb[0], rgb[1], rgb[2]);
}

// The part both routines share once their shading model is chosen.
static void drawSolid()
{
    // Upper vertex first, so each quad runs counter-clockwise from outside.
    // Under flat shading a quad takes the colour of its provoking vertex,
    // the last of its four: the lower vertex of the pair that closes it. So
    // each side face is all the side colour of the rim corner it ends at,
    // the front one between magenta and red all red.
    glBegin(GL_QUAD_STRIP);
    for (const RimVertex& rim : rimVertices) {
        setColor(rim.side);
        glVertex3f(rim.x, 1.0f, rim.z);
        glVertex3f(rim.x, 0.0f, rim.z);
    }
    glEnd();

    // Under flat shading a fan triangle takes the colour of its last
    // vertex, the rim corner it ends at: each is one top-cap colour, and the
    // apex's white shows only under smooth shading.
    glBegin(GL_TRIANGLE_FAN);
    glColor3f(1.0f, 1.0f, 1.0f);
    glVertex3f(0.0f, static_cast<float>(hexRadius * 0.5 + 1.0), 0.0f);
    for (const RimVertex& rim : rimVertices) {
        setColor(rim.top);
        glVertex3f(rim.x, 1.0f, rim.z);
    }
    glEnd();

    // The bottom fan walks the rim in the same order as the top one, which
    // is clockwise seen from below, its outside. Flat, each triangle again
    // takes the bottom-cap colour of the rim corner it ends at, never the
    // apex's black.
    glFrontFace(GL_CW);
    glBegin(GL_TRIANGLE_FAN);
    glColor3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, static_cast<float>(hexRadius * -0.5), 0.0f);
    for (const RimVertex& rim : rimVertices) {
        setColor(rim.bottom);
        glVertex3f(rim.x, 0.0f, rim.z);
    }
    glEnd();
    glFrontFace(GL_CCW);
}

void drawSolidFlat()
{
    glShadeModel(GL_FLAT);
    drawSolid();
}

void drawSolidSmooth()
{
    glShadeModel(GL_SMOOTH);
    drawSolid();
}
