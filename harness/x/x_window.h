// Windows on the X server: finding the one a given process made, waiting for
// it to be shown, and reading where it is and what it shows.
#ifndef VELSIDRA_X_X_WINDOW_H
#define VELSIDRA_X_X_WINDOW_H

#include <X11/Xlib.h>
#include <sys/types.h>

#include <vector>

#include "child_process.h"
#include "picture.h"

// Reads a window's pixels from the X server (what a person sees).
Picture grabWindow(Display* display, Window window);

// Where a window sits on the root window, and how large it is.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
WindowGeometry windowGeometry(Display* display, Window window);

// The windows below `top` down to `depth` levels (0: its children), breadth
// first, so a top-level window comes before one a window manager has put
// inside its frame.
std::vector<Window> windowsBelow(Display* display, Window top, int depth);

// The window `window` is a child of (the root for a top-level one, a
// window manager's frame for one it has taken in), or 0 when the server no
// longer knows `window`.
Window parentOf(Display* display, Window window);

// The key that types the keysym named `name` ("Left", "R") on this
// display, or 0 when none does; `shifted` says whether the keysym is on the
// key's second level ('R', '+'), and so needs Shift.
KeyCode keyFor(Display* display, const std::string& name, bool& shifted);

// Lets a request on a window that has gone (BadWindow, BadDrawable) fail
// quietly, to be seen in its result, instead of Xlib's default of ending the
// process: the windows looked at here are other clients' (the viewer's, a
// window manager's frames), which may go at any moment. Every other error
// still goes to the handler that was there before. Process-wide, as Xlib's
// handler is; called by what opens a connection to look at such windows.
void tolerateVanishedWindows();

// Every window there is now: the top-level ones and those a window manager
// has put inside its frames.
std::vector<Window> allWindows(Display* display);

// The window with this title, or 0: a top-level one first, else one a
// window manager has put inside its frame.
Window findWindow(Display* display, const char* title);

// The process that made `window`, as a process id of this machine: as the
// program says (_NET_WM_PID, which freeglut sets), else as the X server
// knows it (the X-Resource extension, whose ids are the server's machine's,
// so ours only when the server runs here); 0 when neither tells.
pid_t windowPid(Display* display, Window window);

// True when the display names the processes of its clients rightly: the
// X-Resource extension gives this process as the maker of a resource it
// made itself. Not so on a TCP display (no process is named) nor on one
// forwarded through a proxy (ssh -X: the proxy is named), where a window's
// maker cannot be known.
bool displayNamesOwners(Display* display);

// True when all of `window` lies on its screen, so its pixels can be read.
bool onScreen(Display* display, Window window);

// Where a process's window is looked for: the display, whether it names
// the makers of windows (displayNamesOwners), and the windows there before
// the process started, which are never taken on the display's silence.
struct WindowSearch {
    Display* display = nullptr;
    bool ownersNamed = true;
    std::vector<Window> before;
};
// A search on `display` as it is now.
WindowSearch searchOn(Display* display);

// The windows with this title, by what is known of their maker. `proven`:
// the first one shown to be `process`'s or one of its children's (by
// _NET_WM_PID, or where the display names owners by the server's word),
// before or not. `unproven`: those not in `before` that cannot be shown to
// be: on a display that names owners, those it names no process for (one
// it names another process for is that one's); on one that does not, all
// but those the window itself says are `process`'s.
struct TitledWindows {
    Window proven = 0;
    std::vector<Window> unproven;
};
TitledWindows titledWindows(const WindowSearch& search, const ChildProcess& process,
                            const char* title);

// What waitForWindow found: `shown`, the window mapped (0 if none was);
// `seen`, the window found, mapped or not; `ambiguous`, two or more windows
// so titled appeared whose maker is unknown, so none was taken.
struct FoundWindow {
    Window shown = 0;
    Window seen = 0;
    bool ambiguous = false;
};

// Waits until `process`, or a process it started, has a window with this
// title mapped; gives up after `seconds` or once `process` has ended.
// Windows of other processes are never taken, however titled. A window
// without a known maker is taken only while it is the one such window (see
// TitledWindows); with two or more the wait ends at once, ambiguous.
FoundWindow waitForWindow(const WindowSearch& search, ChildProcess& process, const char* title,
                          double seconds);

#endif
