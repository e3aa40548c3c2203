/*
 * Builds one key event from what keyFor finds and sends it twice, changing only its type between
 * press and release.
 */
#include "sent_input.h"

#include "x_window.h"

bool sendKey(Display* display, Window window, const std::string& keysymName)
{
    bool shifted = false;
    KeyCode code = keyFor(display, keysymName, shifted);
    if (code == 0) {
        return false;
    }
    unsigned state = shifted ? ShiftMask : 0;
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
        // With propagation False, only clients that selected this mask on the window itself get
        // the event; it never climbs to a parent.
        XSendEvent(display, window, False, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   &event);
    }
    XSync(display, False);
    return true;
}
