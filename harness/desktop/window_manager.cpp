#include "window_manager.h"

#include <X11/Xatom.h>

#include <stdexcept>

#include "wait_until.h"
#include "x_window.h"

namespace {

// A message to the root window about `window`, as EWMH has a pager send
// it: source indication 2, a pager acting for a person.
void tellRoot(Display* display, Window window, const char* type, const long (&data)[5])
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i) {
        event.xclient.data.l[i] = data[i];
    }
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

constexpr long fromPager = 2;

}  // namespace

WindowManager::WindowManager(const std::string& display,
                             const std::vector<std::string>& environment, double seconds)
{
    tolerateVanishedWindows();
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        throw std::runtime_error("cannot open display " + display);
    }
    // openbox says it is there (_NET_SUPPORTING_WM_CHECK) before it has
    // loaded its theme, which waits on fontconfig (seconds with no font
    // cache), and a window mapped meanwhile may never be managed: the
    // MapRequest ends in openbox's own event queue, which its main loop
    // looks at only when another event comes. So a probe window of ours,
    // mapped before openbox starts, which it manages with the windows it
    // finds; it is ready once it has passed on a close request for the
    // probe (WM_DELETE_WINDOW), which it does only from its main loop. Each
    // look asks again: a request caught in that queue, or sent before the
    // probe was managed, is not waited on.
    Window probe =
        XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 1, 1, 0, 0, 0);
    Atom deleteWindow = XInternAtom(connection, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(connection, probe, &deleteWindow, 1);
    XMapWindow(connection, probe);
    XSync(connection, False);

    ChildSetup setup = onDisplay(display, environment);
    // SIGTERM lets it give its windows back to the server.
    setup.endSignal = SIGTERM;
    setup.endGraceMs = 2000;
    try {
        process_ = std::make_unique<ChildProcess>("openbox",
                                                  std::vector<std::string>{"--sm-disable"}, setup);
    } catch (...) {
        XCloseDisplay(connection);
        throw;
    }
    bool there = false;
    bool ready = false;
    waitUntil(seconds, 50, [&] {
        there = there || windowManagerRunning(connection);
        if (there) {
            XEvent event{};
            while (XCheckTypedWindowEvent(connection, probe, ClientMessage, &event) != 0) {
                ready = ready || static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow;
            }
            if (!ready) {
                askToClose(connection, probe);
            }
        }
        return ready || !process_->running();
    });
    XDestroyWindow(connection, probe);
    XCloseDisplay(connection);
    if (!ready) {
        process_->stop();
        throw std::runtime_error(
            std::string(there ? "openbox did not manage a window" : "openbox did not start") +
            " (" + process_->howItEnded() + "); it said:\n" + process_->out() + process_->err());
    }
}

void WindowManager::stop()
{
    if (process_) {
        process_->stop();
    }
}

bool windowManagerRunning(Display* display)
{
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool there = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                    XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
                 type == XA_WINDOW && items == 1;
    if (data != nullptr) {
        XFree(data);
    }
    return there;
}

Window topLevelOf(Display* display, Window window)
{
    Window root = DefaultRootWindow(display);
    Window current = window;
    for (;;) {
        Window parent = parentOf(display, current);
        if (parent == root || parent == 0) {
            return current;
        }
        current = parent;
    }
}

void askToResize(Display* display, Window window, int width, int height)
{
    // Gravity 0 (the window's own), with only the width and height given.
    const long flags = (1L << 10) | (1L << 11) | (fromPager << 12);
    tellRoot(display, window, "_NET_MOVERESIZE_WINDOW", {flags, 0, 0, width, height});
}

void askToClose(Display* display, Window window)
{
    tellRoot(display, window, "_NET_CLOSE_WINDOW", {CurrentTime, fromPager, 0, 0, 0});
}
