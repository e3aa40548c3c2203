/*
 * Finds a process's window on an X display and reads its pixels, geometry and owner. A search
 * starts with a snapshot of the windows already there and a test of whether the server can name
 * owners; titledWindows then sorts title matches into proven and unproven by process id, and
 * waitForWindow polls that until one is viewable, the choice is ambiguous, the process ends or
 * time is up. Windows may vanish between two calls, so the queries turn a failed request into a
 * zero or empty result. That relies on tolerateVanishedWindows having been called first; its error
 * handler serves the whole process.
 */
#include "x_window.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "process_probe.h"
#include "wait_until.h"

namespace {

// Shifts a channel of a TrueColor pixel down to 8 bits, whatever its mask.
std::uint8_t channel(unsigned long pixel, unsigned long mask)
{
    // A zero mask has no lowest set bit, so the loop below would never end on it.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) {
        ++shift;
    }
    unsigned long value = (pixel & mask) >> shift;
    unsigned long max = mask >> shift;
    // Scaled so that a full channel gives 255: for mask 0xf800, shift is 11 and max 31, so a value
    // of 16 becomes 131.
    return static_cast<std::uint8_t>(value * 255u / max);
}

bool titled(Display* display, Window window, const char* title)
{
    char* name = nullptr;
    bool same = false;
    if ((XFetchName(display, window, &name) != 0) && name != nullptr) {
        same = std::strcmp(name, title) == 0;
        XFree(name);
    }
    return same;
}

// Asks the server which client made a resource, so it works for a pixmap as well as a window; 0
// when the extension is missing, the query fails or no id is known.
pid_t pidFromXRes(Display* display, Window window)
{
    int event = 0;
    int error = 0;
    if (XResQueryExtension(display, &event, &error) == 0) {
        return 0;
    }
    XResClientIdSpec query{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &query, &count, &values) != Success) {
        return 0;
    }
    pid_t pid = 0;
    for (long i = 0; i < count; ++i) {
        if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) {
            pid = XResGetClientPid(&values[i]);
        }
    }
    XResClientIdsDestroy(count, values);
    return pid > 0 ? pid : 0;
}

pid_t pidFromProperty(Display* display, Window window)
{
    Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == 0) {
        return 0;
    }
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_CARDINAL && format == 32 && items == 1) {
            // Xlib hands over 32-bit property items as longs, even where a long has 64 bits.
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        }
        XFree(data);
    }
    return pid;
}

}  // namespace

// Goes down level by level, leaving out `top` itself: depth 0 gives its children only, depth 2
// three levels. A window gone by its turn is skipped and its siblings are still searched.
std::vector<Window> windowsBelow(Display* display, Window top, int depth)
{
    std::vector<Window> found;
    std::vector<Window> level = {top};
    for (int d = 0; d <= depth && !level.empty(); ++d) {
        std::vector<Window> next;
        for (Window parent : level) {
            Window root = 0;
            Window itsParent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display, parent, &root, &itsParent, &children, &count) == 0) {
                continue;
            }
            if (children != nullptr) {
                next.insert(next.end(), children, children + count);
                XFree(children);
            }
        }
        found.insert(found.end(), next.begin(), next.end());
        level.swap(next);
    }
    return found;
}

Picture grabWindow(Display* display, Window window)
{
    Picture picture;
    XWindowAttributes attributes;
    if (window == 0 || (XGetWindowAttributes(display, window, &attributes) == 0)) {
        return picture;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return picture;
    }
    picture.width = attributes.width;
    picture.height = attributes.height;
    // Rows go top to bottom without padding, three bytes a pixel: 640 x 480 takes 921600.
    picture.rgb.resize(3u * static_cast<std::size_t>(picture.width) * picture.height);
    std::uint8_t* out = picture.rgb.data();
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            *out++ = channel(pixel, image->red_mask);
            *out++ = channel(pixel, image->green_mask);
            *out++ = channel(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return picture;
}

WindowGeometry windowGeometry(Display* display, Window window)
{
    WindowGeometry geometry;
    XWindowAttributes attributes;
    if (window == 0 || (XGetWindowAttributes(display, window, &attributes) == 0)) {
        return geometry;
    }
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the origin is translated to root coordinates.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &geometry.x,
                          &geometry.y, &child);
    geometry.width = attributes.width;
    geometry.height = attributes.height;
    return geometry;
}

namespace {

XErrorHandler earlierHandler = nullptr;

int passOverVanishedWindows(Display* display, XErrorEvent* error)
{
    // Returning lets the failed Xlib call report to its caller; Xlib's default handler would end
    // the program.
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        return 0;
    }
    return earlierHandler != nullptr ? earlierHandler(display, error) : 0;
}

}  // namespace

// `shifted` is set only when the key's first level lacks the keysym and its second has it: on a US
// layout true for "R", false for "r". An unknown name gives code 0 and false.
KeyCode keyFor(Display* display, const std::string& name, bool& shifted)
{
    KeySym keysym = XStringToKeysym(name.c_str());
    KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    shifted = code != 0 && XkbKeycodeToKeysym(display, code, 0, 0) != keysym &&
              XkbKeycodeToKeysym(display, code, 0, 1) == keysym;
    return code;
}

void tolerateVanishedWindows()
{
    XErrorHandler before = XSetErrorHandler(passOverVanishedWindows);
    // On a second call the handler replaced is this one; storing it would make it call itself
    // without end on other errors.
    if (before != passOverVanishedWindows) {
        earlierHandler = before;
    }
}

// Gives 0 for the root and for a vanished window alike, so a climb through parents ends at either.
Window parentOf(Display* display, Window window)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return 0;
    }
    if (children != nullptr) {
        XFree(children);
    }
    return parent;
}

std::vector<Window> allWindows(Display* display)
{
    return windowsBelow(display, DefaultRootWindow(display), 2);
}

Window findWindow(Display* display, const char* title)
{
    for (Window window : allWindows(display)) {
        if (titled(display, window, title)) {
            return window;
        }
    }
    return 0;
}

pid_t windowPid(Display* display, Window window)
{
    pid_t pid = pidFromProperty(display, window);
    return pid != 0 ? pid : pidFromXRes(display, window);
}

// Having the extension does not prove that it gives usable ids, so the server is asked about a
// pixmap made here, whose owner must come out as this process.
bool displayNamesOwners(Display* display)
{
    int event = 0;
    int error = 0;
    if (XResQueryExtension(display, &event, &error) == 0) {
        return false;
    }
    Pixmap mine =
        XCreatePixmap(display, DefaultRootWindow(display), 1, 1,
                      static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
    pid_t named = pidFromXRes(display, mine);
    XFreePixmap(display, mine);
    return named == getpid();
}

bool onScreen(Display* display, Window window)
{
    WindowGeometry g = windowGeometry(display, window);
    WindowGeometry screen = windowGeometry(display, DefaultRootWindow(display));
    // Touching the edge counts: a window 800 wide on a 1024 screen passes at x 224 but not at 225.
    return g.width > 0 && g.x >= 0 && g.y >= 0 && g.x + g.width <= screen.width &&
           g.y + g.height <= screen.height;
}

WindowSearch searchOn(Display* display)
{
    WindowSearch search;
    search.display = display;
    search.ownersNamed = displayNamesOwners(display);
    search.before = allWindows(display);
    return search;
}

TitledWindows titledWindows(const WindowSearch& search, const ChildProcess& process,
                            const char* title)
{
    TitledWindows found;
    for (Window window : allWindows(search.display)) {
        if (!titled(search.display, window, title)) {
            continue;
        }
        // When the server cannot name owners, only the window's own claim is left to go by.
        pid_t pid = search.ownersNamed ? windowPid(search.display, window)
                                       : pidFromProperty(search.display, window);
        bool proven = pid != 0 && descendsFrom(pid, process.pid());
        if (proven && found.proven == 0) {
            found.proven = window;
        }
        bool before =
            std::find(search.before.begin(), search.before.end(), window) != search.before.end();
        // With named owners, a window known to belong to another process is dropped, and only one
        // without an id stays in doubt. Otherwise any new window lacking proof does, even if its
        // property names another process.
        if (!before && (search.ownersNamed ? pid == 0 : !proven)) {
            found.unproven.push_back(window);
        }
    }
    return found;
}

FoundWindow waitForWindow(const WindowSearch& search, ChildProcess& process, const char* title,
                          double seconds)
{
    FoundWindow found;
    Window candidate = 0;
    bool proven = false;
    waitUntil(seconds, 10, [&] {
        if (!process.running()) {
            return true;
        }
        // One taken without proof is looked at again each time: a second
        // candidate makes it unknown which is the viewer's.
        if (!proven) {
            TitledWindows titledNow = titledWindows(search, process, title);
            proven = titledNow.proven != 0;
            if (!proven && titledNow.unproven.size() > 1) {
                found.ambiguous = true;
                return true;
            }
            if (proven) {
                candidate = titledNow.proven;
            } else {
                candidate = titledNow.unproven.empty() ? 0 : titledNow.unproven[0];
            }
            // Kept when the candidate later disappears or is never mapped, so the caller can still
            // learn of it.
            if (candidate != 0) {
                found.seen = candidate;
            }
        }
        XWindowAttributes attributes;
        // IsViewable asks that the ancestors be mapped too, so a window inside an unmapped frame
        // is still waited for.
        if (candidate != 0 && (XGetWindowAttributes(search.display, candidate, &attributes) != 0) &&
            attributes.map_state == IsViewable) {
            found.shown = candidate;
            return true;
        }
        return false;
    });
    return found;
}
