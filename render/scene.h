// The scene: two copies of the solid under the view angles, in perspective.
#ifndef VELSIDRA_SCENE_H
#define VELSIDRA_SCENE_H

// Degrees; the key controls keep the azimuth in [-180, 180] and the
// elevation in [-80, 80], and are their only writers.
extern float viewAzimuth;
extern float viewElevation;

// GLUT reshape callback: viewport and projection for a window of this size.
void reshapeWindow(int width, int height);

// GLUT display callback: the flat copy on the right, the smooth on the left.
void drawScene();

#endif
