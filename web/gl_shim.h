// The browser build's immediate mode. Emscripten's GL emulation has no quad
// strips, ignores the shading model, gives a colour only to a vertex that
// follows its own glColor3f, and does nothing for glPolygonMode; so every
// source of the viewer is compiled with this header force-included (-include,
// web build only), and these six calls go to web/gl_shim.cpp, which hands the
// emulation plain triangles and lines that show what desktop GL would draw.
#ifndef VELSIDRA_WEB_GL_SHIM_H
#define VELSIDRA_WEB_GL_SHIM_H

// The real declarations come first, so that the names below rename only the
// viewer's own calls.
#include <GL/glut.h>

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
