#include "xtest_input.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "x_window.h"

namespace {

KeyCode keyCode(Display* display, const std::string& keysymName, KeySym* keysym)
{
    *keysym = XStringToKeysym(keysymName.c_str());
    return *keysym == NoSymbol ? 0 : XKeysymToKeycode(display, *keysym);
}

void movePointerTo(Display* display, Window window)
{
    WindowGeometry g = windowGeometry(display, window);
    XTestFakeMotionEvent(display, -1, g.x + g.width / 2, g.y + g.height / 2, CurrentTime);
}

}  // namespace

bool hasXTest(Display* display)
{
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(display, &event, &error, &major, &minor) != 0;
}

void pointAt(Display* display, Window window)
{
    movePointerTo(display, window);
    XSync(display, False);
}

bool pressKey(Display* display, Window window, const std::string& keysymName,
              const std::vector<std::string>& modifiers)
{
    std::vector<KeyCode> held;
    for (const std::string& name : modifiers) {
        KeySym ignored = NoSymbol;
        KeyCode code = keyCode(display, name, &ignored);
        if (code == 0) {
            return false;
        }
        held.push_back(code);
    }
    KeySym keysym = NoSymbol;
    KeyCode code = keyCode(display, keysymName, &keysym);
    if (code == 0) {
        return false;
    }
    // A keysym on the key's second level ('R', '+') needs Shift.
    if (XkbKeycodeToKeysym(display, code, 0, 0) != keysym &&
        XkbKeycodeToKeysym(display, code, 0, 1) == keysym) {
        held.push_back(XKeysymToKeycode(display, XK_Shift_L));
    }

    // One round trip a key, at the end: a burst goes as fast as the server
    // takes it.
    movePointerTo(display, window);
    for (KeyCode modifier : held) {
        XTestFakeKeyEvent(display, modifier, True, CurrentTime);
    }
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    }
    XSync(display, False);
    return true;
}
