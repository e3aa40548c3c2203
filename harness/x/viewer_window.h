// A connection to the X server where a viewer runs, holding the one window
// that viewer made: to wait for it, press keys in it, resize it and look at
// it, as a person (or a window manager on their behalf) would.
#ifndef VELSIDRA_X_VIEWER_WINDOW_H
#define VELSIDRA_X_VIEWER_WINDOW_H

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "picture.h"
#include "x_window.h"

class ViewerWindow {
public:
    // Connects to `display` and notes the windows already there, none of
    // which is ever taken for the viewer's. Throws when it cannot connect.
    explicit ViewerWindow(const std::string& display);
    ~ViewerWindow();
    ViewerWindow(const ViewerWindow&) = delete;
    ViewerWindow& operator=(const ViewerWindow&) = delete;

    Display* display() const { return display_; }
    Window window() const { return window_; }
    // The viewer's window once found, even if it never showed a frame (when
    // waitForFirstFrame failed); 0 if none was.
    Window seen() const { return found_.seen; }

    // Waits until `process` (or one it started) has a window with this
    // title mapped (see waitForWindow in x_window.h); false after `seconds`
    // or once `process` has ended.
    bool waitForWindow(ChildProcess& process, const char* title, double seconds);
    // The same, and then until the window is drawn by it (where the display
    // has the Damage extension to tell) and shows something other than
    // black; false at once for a window larger than the screen.
    bool waitForFirstFrame(ChildProcess& process, const char* title, double seconds);

    // False when the display cannot say which process made a window (see
    // displayNamesOwners in x_window.h).
    bool ownersNamed() const { return search_.ownersNamed; }
    // After a failed wait: two or more windows so titled appeared whose
    // maker the display cannot tell, so none was taken.
    bool ambiguous() const { return found_.ambiguous; }
    // True when the window was taken without its maker known and another
    // such window has appeared since: which is the viewer's is no longer
    // known.
    bool othersAppeared(const ChildProcess& process, const char* title);

    // Gives the window the keyboard focus and waits up to `seconds` for the
    // server to report it there; false when it never is.
    bool takeFocus(double seconds);
    // True when keys go to the window: the focus is on it (or inside it), or
    // follows the pointer and the pointer is over it.
    bool hasFocus();
    // From now on the key presses the window (or a window inside it) gets
    // are reported to this connection too, without changing where they go;
    // keySeen says whether one has come since it was last asked.
    void watchKeys();
    bool keySeen();

    // Presses a key in the window (see pressKey in xtest_input.h).
    bool pressKey(const std::string& keysymName, const std::vector<std::string>& modifiers = {});
    // Puts the pointer over the window, so the keyboard goes there.
    void pointAt();

    // Resizes, unmaps and maps the window directly, as a window manager would
    // on a person's behalf; each returns once the server has the request.
    void requestResize(int width, int height);
    void unmap();
    void map();

    // Each wait below ends early once `watched`, if given, has ended: a
    // window whose program has gone will not change.

    // Waits until two grabs `settleMs` apart are identical; returns the last.
    Picture settledPicture(int settleMs = 150, double seconds = 5.0,
                           ChildProcess* watched = nullptr) const;
    // Waits until the window shows something other than `from`; returns what
    // it shows then (equal to `from` after `seconds`).
    Picture waitForChange(const Picture& from, double seconds = 5.0,
                          ChildProcess* watched = nullptr) const;
    // Resizes the window's drawing area to `width` x `height` and waits until
    // the server reports that size and the viewer has redrawn at it (or up
    // to a second more, when the redraw came before the first look). False
    // when the size has not arrived within `seconds`.
    bool resize(int width, int height, double seconds = 5.0, ChildProcess* watched = nullptr);
    // The same wait, for a resize asked for some other way (by a window
    // manager).
    bool waitForSize(int width, int height, double seconds = 5.0,
                     ChildProcess* watched = nullptr) const;
    Picture picture() const { return grabWindow(display_, window_); }
    WindowGeometry geometry() const { return windowGeometry(display_, window_); }

private:
    bool waitUntilDrawn(ChildProcess& process, const char* title, double seconds);
    // The window and every window inside it, at any depth.
    std::vector<Window> windowAndAllBelow() const;
    Display* display_ = nullptr;
    WindowSearch search_;
    FoundWindow found_;
    Window window_ = 0;
};

#endif
