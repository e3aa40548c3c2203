// A GLUT program of the tests', built for the desktop against freeglut and
// for the page against the web GLUT: it prints, one line each, what its
// keyboard and special callbacks get, the key's code and the x and y given
// with it ("keyboard 97 10 20", "special 100 10 20"), after "ready" once
// it has drawn its first frame. The web GLUT's key test holds the two to
// each other.
#include <GL/glut.h>

#include <cstdio>

namespace {

bool drawn = false;

void say(const char* what, int key, int x, int y)
{
    std::printf("%s %d %d %d\n", what, key, x, y);
    std::fflush(stdout);
}

void display()
{
    glClear(GL_COLOR_BUFFER_BIT);
    glutSwapBuffers();
    if (!drawn) {
        drawn = true;
        std::printf("ready\n");
        std::fflush(stdout);
    }
}

void keyboard(unsigned char key, int x, int y)
{
    say("keyboard", key, x, y);
}

void special(int key, int x, int y)
{
    say("special", key, x, y);
}

}  // namespace

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);
    // Where a desktop without a window manager puts it anyway: the
    // window's corner at the screen's, so the pointer's place on the
    // screen is its place in the window.
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(360, 360);
    glutCreateWindow("keys");
    glutDisplayFunc(display);
    glutKeyboardFunc(keyboard);
    glutSpecialFunc(special);
    glutMainLoop();
    return 0;
}
