// The keyboard controls: the program's whole user interface.
#ifndef VELSIDRA_KEY_CONTROLS_H
#define VELSIDRA_KEY_CONTROLS_H

// Degrees one arrow press turns the view; kept in [0.1f, 10].
extern float angleStep;

// 0 while polygons are filled, 1 while they are drawn as outlines.
extern int wireframeMode;

// GLUT keyboard callback: Esc quits, R and r change the step, w toggles
// wireframe.
void handleKey(unsigned char key, int x, int y);

// GLUT special-key callback: the arrows turn the view.
void handleSpecialKey(int key, int x, int y);

#endif
