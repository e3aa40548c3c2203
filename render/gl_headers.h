// The one place that picks the GL, GLU and GLUT headers for this platform.
#ifndef VELSIDRA_GL_HEADERS_H
#define VELSIDRA_GL_HEADERS_H

#ifdef __APPLE__
// macOS ships GLUT as a system framework with its own header path.
#include <GLUT/glut.h>
#else
// freeglut on Linux and Windows; its header brings in gl.h and glu.h too.
#include <GL/glut.h>
#endif

#endif
