#include "xtest_input.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "x_window.h"

namespace {

// Errors while the keys go out (the window has just gone, so asking where
// it is fails with BadWindow) are counted here instead of going to the
// program's handler: Xlib's default one exits, and between a press and its
// release that would leave the key held, autorepeating.
int keyPathErrors = 0;

int countError(Display* /*unused*/, XErrorEvent* /*unused*/)
{
    ++keyPathErrors;
    return 0;
}

// Runs `send` with X errors counted instead of handled, once every earlier
// request's errors have gone to the program's own handler; returns once the
// server has everything. True when no error came.
template <typename Send>
bool sendCountingErrors(Display* display, Send send)
{
    XSync(display, False);
    XErrorHandler previous = XSetErrorHandler(countError);
    keyPathErrors = 0;
    send();
    XSync(display, False);
    XSetErrorHandler(previous);
    return keyPathErrors == 0;
}

// Where the pointer goes over `window`; false when the window is gone.
bool middleOf(Display* display, Window window, int& x, int& y)
{
    bool there = false;
    sendCountingErrors(display, [&] {
        WindowGeometry g = windowGeometry(display, window);
        there = keyPathErrors == 0 && g.width > 0;
        x = g.x + g.width / 2;
        y = g.y + g.height / 2;
    });
    return there;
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
    int x = 0;
    int y = 0;
    if (middleOf(display, window, x, y)) {
        sendCountingErrors(display, [&] { XTestFakeMotionEvent(display, -1, x, y, CurrentTime); });
    }
}

bool pressKey(Display* display, Window window, const std::string& keysymName,
              const std::vector<std::string>& modifiers)
{
    std::vector<KeyCode> held;
    for (const std::string& name : modifiers) {
        bool shifted = false;  // a modifier is pressed as it is
        KeyCode code = keyFor(display, name, shifted);
        if (code == 0) {
            return false;
        }
        held.push_back(code);
    }
    bool shifted = false;
    KeyCode code = keyFor(display, keysymName, shifted);
    if (code == 0) {
        return false;
    }
    if (shifted) {
        held.push_back(XKeysymToKeycode(display, XK_Shift_L));
    }
    // Everything that asks the server something, and so can fail, comes
    // before the first press: from there on only events go out, each press
    // with its release in the same flush, whatever happens to the window.
    int x = 0;
    int y = 0;
    if (!middleOf(display, window, x, y)) {
        return false;
    }
    // One round trip a key, at the end: a burst goes as fast as the server
    // takes it.
    sendCountingErrors(display, [&] {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        for (KeyCode modifier : held) {
            XTestFakeKeyEvent(display, modifier, True, CurrentTime);
        }
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            XTestFakeKeyEvent(display, *it, False, CurrentTime);
        }
    });
    return true;
}
