// Key events sent straight to a window (XSendEvent), for a display where no
// keyboard reaches it: under Xwayland in a compositor without a seat (as
// weston's headless one) the focus is None, and XTest's keys go nowhere.
// The events carry send_event; freeglut takes them as any other.
#ifndef VELSIDRA_X_SENT_INPUT_H
#define VELSIDRA_X_SENT_INPUT_H

#include <X11/Xlib.h>

#include <string>

// Sends `window` a press and a release of the key named by an X keysym name
// ("Left", "w", "R", "Escape" ...), with Shift in their state when the
// keysym is on the key's second level. Returns once the server has them.
// False, sending nothing, when the name is unknown or not on the server's
// keyboard.
bool sendKey(Display* display, Window window, const std::string& keysymName);

#endif
