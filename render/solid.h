// The six-sided solid: a hexagonal prism one unit tall, capped above and
// below by hexagonal pyramids, with a colour at every vertex.
#ifndef VELSIDRA_SOLID_H
#define VELSIDRA_SOLID_H

// The hexagonal rim: two corners on the x axis at +-hexRadius, the other
// four at x = +-hexHalfRadius, z = +-hexApothem.
extern const float hexRadius;
extern const float hexHalfRadius;
extern const float hexApothem;

// Each draws the solid in the current model-view frame under its own
// shading model, leaving that model in force and the front face at GL_CCW.
void drawSolidFlat();
void drawSolidSmooth();

#endif
