#include "viewer_window.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "wait_until.h"
#include "xtest_input.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool gone(ChildProcess* watched)
{
    return watched != nullptr && !watched->running();
}

}  // namespace

ViewerWindow::ViewerWindow(const std::string& display)
{
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open display " + display);
    }
    before_ = allWindows(display_);
}

ViewerWindow::~ViewerWindow()
{
    XCloseDisplay(display_);
}

bool ViewerWindow::waitFor(ChildProcess& process, const char* title, bool needPicture,
                           double seconds)
{
    window_ = ::waitForWindow(display_, process, title, before_, needPicture, seconds, &seen_);
    return window_ != 0;
}

bool ViewerWindow::waitForFirstFrame(ChildProcess& process, const char* title, double seconds)
{
    return waitFor(process, title, true, seconds);
}

bool ViewerWindow::waitForWindow(ChildProcess& process, const char* title, double seconds)
{
    return waitFor(process, title, false, seconds);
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
    Clock::time_point start = Clock::now();
    requestResize(width, height);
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
