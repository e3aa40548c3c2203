// The browser build's immediate mode. WebGL has no glBegin/glEnd, quad
// strips, shading model or polygon mode; so every source of the viewer is
// compiled with this header force-included (-include: in the web build,
// and for the solid in the layer's desktop test), and these six calls go to
// web/gl_shim.cpp, which hands the backend (web/library_gl.js, or the test)
// plain triangles and lines that show what desktop GL would draw.
#ifndef VELSIDRA_WEB_GL_SHIM_H
#define VELSIDRA_WEB_GL_SHIM_H

// The real declarations come first, so that the names below rename only the
// viewer's own calls.
#include <GL/glut.h>

// The backend's one drawing call: count vertices of 16 bytes each (x, y, z
// as floats, then red, green, blue, alpha as bytes), drawn as mode.
extern "C" void velsidraWebDraw(GLenum mode, const void* vertices, GLsizei count);

void velsidraWebBegin(GLenum mode);
void velsidraWebEnd();
void velsidraWebVertex3f(GLfloat x, GLfloat y, GLfloat z);
void velsidraWebColor3f(GLfloat red, GLfloat green, GLfloat blue);
void velsidraWebShadeModel(GLenum mode);
void velsidraWebPolygonMode(GLenum face, GLenum mode);

#define glBegin velsidraWebBegin
#define glEnd velsidraWebEnd
#define glVertex3f velsidraWebVertex3f
#define glColor3f velsidraWebColor3f
#define glShadeModel velsidraWebShadeModel
#define glPolygonMode velsidraWebPolygonMode

#endif
