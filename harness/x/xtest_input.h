// Real key presses through the X server's XTest extension, as a keyboard
// would send them.
#ifndef VELSIDRA_X_XTEST_INPUT_H
#define VELSIDRA_X_XTEST_INPUT_H

#include <X11/Xlib.h>

#include <string>
#include <vector>

// True when the X server has the XTest extension.
bool hasXTest(Display* display);

// Moves the pointer to the middle of `window`: with no window manager the
// keyboard follows the pointer.
void pointAt(Display* display, Window window);

// Presses and releases the key named by an X keysym name ("Left", "w", "R",
// "Escape" ...), with Shift when the keysym needs it and the modifier keys
// named ("Control_L", "Alt_L" ...) held around it, pressed in order and
// released in reverse; the pointer over `window`. Returns once the server
// has the events. Every press goes out with its release: nothing that can
// fail is asked between them, and X errors on the way (a window that has
// just gone) are not left to the program's handler. False, sending
// nothing, when a name is unknown or not on the server's keyboard, or the
// window is gone.
bool pressKey(Display* display, Window window, const std::string& keysymName,
              const std::vector<std::string>& modifiers = {});

#endif
