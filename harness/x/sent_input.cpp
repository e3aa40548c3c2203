#include "sent_input.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>

bool sendKey(Display* display, Window window, const std::string& keysymName)
{
    KeySym keysym = XStringToKeysym(keysymName.c_str());
    KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (code == 0) {
        return false;
    }
    unsigned state = 0;
    if (XkbKeycodeToKeysym(display, code, 0, 0) != keysym &&
        XkbKeycodeToKeysym(display, code, 0, 1) == keysym) {
        state = ShiftMask;
    }
    XEvent event{};
    XKeyEvent& key = event.xkey;
    key.display = display;
    key.window = window;
    key.root = DefaultRootWindow(display);
    key.subwindow = None;
    key.time = CurrentTime;
    key.x = 1;
    key.y = 1;
    key.state = state;
    key.keycode = code;
    key.same_screen = True;
    for (int type : {KeyPress, KeyRelease}) {
        key.type = type;
        XSendEvent(display, window, False, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   &event);
    }
    XSync(display, False);
    return true;
}
