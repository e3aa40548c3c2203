#include "viewer_window.h"

#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <stdexcept>
#include <utility>

#include "wait_until.h"
#include "x_window.h"
#include "xtest_input.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes every event of this type off the connection's queue.
void dropEvents(Display* display, int type)
{
    XEvent event;
    while (XCheckTypedEvent(display, type, &event) != 0) {
    }
}

bool gone(ChildProcess* watched)
{
    return watched != nullptr && !watched->running();
}

}  // namespace

ViewerWindow::ViewerWindow(const std::string& display)
{
    tolerateVanishedWindows();
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open display " + display);
    }
    search_ = searchOn(display_);
}

ViewerWindow::~ViewerWindow()
{
    XCloseDisplay(display_);
}

bool ViewerWindow::waitForWindow(ChildProcess& process, const char* title, double seconds)
{
    found_ = ::waitForWindow(search_, process, title, seconds);
    window_ = found_.shown;
    return window_ != 0;
}

bool ViewerWindow::othersAppeared(const ChildProcess& process, const char* title)
{
    std::vector<Window> unproven = titledWindows(search_, process, title).unproven;
    bool oursUnproven = std::find(unproven.begin(), unproven.end(), window_) != unproven.end();
    return oursUnproven && unproven.size() > 1;
}

bool ViewerWindow::hasFocus()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == None) {
        return false;
    }
    // With the focus following the pointer, the keys go to the window under
    // it: ours, or one inside ours.
    Window root = DefaultRootWindow(display_);
    if (focus == PointerRoot) {
        Window under = root;
        while (under != 0) {
            Window rootReturn = 0;
            Window child = 0;
            int rx = 0;
            int ry = 0;
            int wx = 0;
            int wy = 0;
            unsigned mask = 0;
            if (XQueryPointer(display_, under, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask) ==
                0) {
                return false;
            }
            if (child == window_) {
                return true;
            }
            under = child;
        }
        return false;
    }
    // The focus on a window inside ours counts too.
    for (Window w = focus; w != 0 && w != root; w = parentOf(display_, w)) {
        if (w == window_) {
            return true;
        }
    }
    return false;
}

bool ViewerWindow::takeFocus(double seconds)
{
    return waitUntil(seconds, 20, [&] {
        if (hasFocus()) {
            return true;
        }
        // Asked again on each look: a window manager may answer the first
        // request late, or hand the focus back.
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
        return hasFocus();
    });
}

void ViewerWindow::watchKeys()
{
    // A key press goes to the deepest window under the focus and up from
    // there to the first window where some client asked for key presses.
    // Asking for them on a window nobody else asked them on would stop them
    // there, short of the viewer (Wine draws in a window inside its own),
    // so only windows where that is asked for already are watched.
    for (Window under : windowAndAllBelow()) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, under, &attributes) != 0 &&
            (attributes.all_event_masks & KeyPressMask) != 0) {
            XSelectInput(display_, under, attributes.your_event_mask | KeyPressMask);
        }
    }
    XSync(display_, False);
}

bool ViewerWindow::keySeen()
{
    bool any = false;
    XEvent event;
    while (XCheckMaskEvent(display_, KeyPressMask, &event) != 0) {
        any = true;
    }
    return any;
}

bool ViewerWindow::waitForFirstFrame(ChildProcess& process, const char* title, double seconds)
{
    Clock::time_point start = Clock::now();
    if (!waitForWindow(process, title, seconds)) {
        return false;
    }
    // Larger than the screen, it never shows all of its picture.
    WindowGeometry screen = windowGeometry(display_, DefaultRootWindow(display_));
    WindowGeometry own = geometry();
    bool drawn = own.width <= screen.width && own.height <= screen.height &&
                 waitUntilDrawn(process, title, seconds - secondsSince(start));
    if (!drawn) {
        window_ = 0;
    }
    return drawn;
}

// A window is not painted when it is mapped: until its program draws, it
// shows whatever was beneath it, another viewer's picture perhaps. So the
// program is asked to draw (an Expose for the window and each window inside
// it, where Wine draws, which leaves what they show as it is) and the frame
// counts once the server has seen it draw there. Without the Damage
// extension to tell, the first picture other than black counts.
bool ViewerWindow::waitUntilDrawn(ChildProcess& process, const char* title, double seconds)
{
    int damageEvent = 0;
    int damageError = 0;
    Damage damage = 0;
    if (XDamageQueryExtension(display_, &damageEvent, &damageError) != 0) {
        // Made on a mapped window, a damage report starts as the whole
        // window: that first report is dropped and the window counted
        // undamaged.
        damage = XDamageCreate(display_, window_, XDamageReportNonEmpty);
        XSync(display_, False);
        dropEvents(display_, damageEvent + XDamageNotify);
        XDamageSubtract(display_, damage, None, None);
        for (Window w : windowAndAllBelow()) {
            XClearArea(display_, w, 0, 0, 0, 0, True);
        }
        XSync(display_, False);
    }
    bool drawn = damage == 0;
    bool shown = waitUntil(seconds, 10, [&] {
        XEvent event;
        while (damage != 0 &&
               XCheckTypedEvent(display_, damageEvent + XDamageNotify, &event) != 0) {
            drawn = true;
        }
        // Where no window's maker is known, a second candidate makes it
        // unknown which is the viewer's, as while the window was looked for.
        if (!search_.ownersNamed && othersAppeared(process, title)) {
            found_.ambiguous = true;
            return true;
        }
        return !process.running() || (drawn && !allBlack(picture()));
    });
    if (damage != 0) {
        XDamageDestroy(display_, damage);
        XSync(display_, False);
        dropEvents(display_, damageEvent + XDamageNotify);
    }
    return shown && !found_.ambiguous && process.running();
}

std::vector<Window> ViewerWindow::windowAndAllBelow() const
{
    std::vector<Window> windows = windowsBelow(display_, window_, INT_MAX);
    windows.insert(windows.begin(), window_);
    return windows;
}

bool ViewerWindow::pressKey(const std::string& keysymName,
                            const std::vector<std::string>& modifiers)
{
    return ::pressKey(display_, window_, keysymName, modifiers);
}

void ViewerWindow::pointAt()
{
    ::pointAt(display_, window_);
}

Picture ViewerWindow::settledPicture(int settleMs, double seconds, ChildProcess* watched) const
{
    Picture last = picture();
    Clock::time_point looked = Clock::now();
    // The child is looked at every 10 ms, so that its end cuts the wait
    // short; the window every settleMs.
    waitUntil(seconds, 10, [&] {
        if (gone(watched)) {
            return true;
        }
        if (Clock::now() - looked < std::chrono::milliseconds(settleMs)) {
            return false;
        }
        Picture next = picture();
        looked = Clock::now();
        bool same = next == last;
        last = std::move(next);
        return same;
    });
    return last;
}

Picture ViewerWindow::waitForChange(const Picture& from, double seconds,
                                    ChildProcess* watched) const
{
    Picture now;
    waitUntil(seconds, 5, [&] {
        now = picture();
        return !(now == from) || gone(watched);
    });
    return now;
}

void ViewerWindow::requestResize(int width, int height)
{
    XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
}

void ViewerWindow::unmap()
{
    XUnmapWindow(display_, window_);
    XSync(display_, False);
}

void ViewerWindow::map()
{
    XMapWindow(display_, window_);
    XSync(display_, False);
}

bool ViewerWindow::resize(int width, int height, double seconds, ChildProcess* watched)
{
    requestResize(width, height);
    return waitForSize(width, height, seconds, watched);
}

bool ViewerWindow::waitForSize(int width, int height, double seconds, ChildProcess* watched) const
{
    Clock::time_point start = Clock::now();
    bool sized = false;
    waitUntil(seconds, 5, [&] {
        WindowGeometry g = geometry();
        sized = g.width == width && g.height == height;
        return sized || gone(watched);
    });
    if (!sized) {
        return false;
    }
    // What the window shows the moment it has its new size is the old frame
    // or the new one; a change from it is the redraw at the new size.
    double left = seconds - secondsSince(start);
    waitForChange(picture(), left < 1.0 ? (left > 0.0 ? left : 0.0) : 1.0, watched);
    return true;
}
