// A window manager (openbox) on a private X server, as on a person's
// desktop, and the requests a person makes of it through its frame: resize
// a window, close it.
#ifndef VELSIDRA_DESKTOP_WINDOW_MANAGER_H
#define VELSIDRA_DESKTOP_WINDOW_MANAGER_H

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

class WindowManager {
public:
    // Starts openbox on `display`, with `environment` (as onDisplay takes
    // it: give it a HOME of its own, so a person's settings do not change
    // what it does), and waits until it manages windows: one mapped after
    // this returns gets its frame. Throws, with what it said, when it has
    // not within `seconds` or has ended.
    explicit WindowManager(const std::string& display,
                           const std::vector<std::string>& environment = {}, double seconds = 10.0);
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Ends it now (also done when it goes out of scope).
    void stop();

private:
    std::unique_ptr<ChildProcess> process_;
};

// Whether a window manager has said it is there, as one does on the root
// window (_NET_SUPPORTING_WM_CHECK); the window it names is looked at no
// further.
bool windowManagerRunning(Display* display);

// The top-level window holding `window`: its window manager's frame, or
// `window` itself when it has none.
Window topLevelOf(Display* display, Window window);

// Asks the window manager, as a pager does for a person, to give `window` a
// drawing area `width` x `height`, where it is (_NET_MOVERESIZE_WINDOW).
// Returns once the server has the request.
void askToResize(Display* display, Window window, int width, int height);

// Asks the window manager to close `window`, as its close button does
// (_NET_CLOSE_WINDOW: the manager sends the window WM_DELETE_WINDOW).
// Returns once the server has the request.
void askToClose(Display* display, Window window);

#endif
