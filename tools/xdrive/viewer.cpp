/*
 * Runs a viewer program as a child process and drives its window over X: finds it by title, sends
 * it keys and sizes, and reads back its pixels. ViewerProcess owns the child and the pipes that
 * carry its output, while ViewerWindow holds its own connection to the display. A caller starts
 * the process, then waits for its window, which stores the handle that the later calls work on,
 * then acts and watches the picture until it changes or settles. The waits poll with short sleeps
 * and give up at a deadline.
 */
#include "viewer.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The clock is steady, so setting the system time cannot stretch a wait or cut it short.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Shifts a channel of a TrueColor pixel down to 8 bits, whatever its mask.
std::uint8_t channel(unsigned long pixel, unsigned long mask)
{
    // A mask of 0 has no lowest set bit for the loop below to stop at.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) {
        ++shift;
    }
    unsigned long value = (pixel & mask) >> shift;
    unsigned long max = mask >> shift;
    // Scaling by the channel's largest value makes full intensity 255 at any depth. With mask
    // 0xf800 the shift is 11 and max is 31, so pixel 0x8000 gives 16 * 255 / 31 = 131.
    return static_cast<std::uint8_t>(value * 255u / max);
}

// True for an empty picture as well, so waitForFirstFrame takes a failed grab as nothing drawn
// yet.
bool allBlack(const Picture& picture)
{
    return std::all_of(picture.rgb.begin(), picture.rgb.end(),
                       [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace

// Fills rgb row by row from the top left, three bytes a pixel without padding, so 540x300 takes
// 486000 bytes. With no window or a failed grab, the Picture comes back unfilled. XGetImage raises
// an X error for a window that is not viewable, so the map state has to be checked first, as
// waitForFirstFrame does.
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
    // The attributes place the window relative to its parent, which may be a window manager's
    // frame. Translating its own corner gives root coordinates, which the pointer motion in
    // pressKey needs.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &geometry.x,
                          &geometry.y, &child);
    geometry.width = attributes.width;
    geometry.height = attributes.height;
    return geometry;
}

namespace {

// Breadth first, so a top-level window wins over one a window manager has
// put inside its frame.
Window findWindowBelow(Display* display, Window top, const char* title, int depth)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, top, &root, &parent, &children, &count) == 0) {
        return 0;
    }
    // XQueryTree lists children from the bottom of the stack up, so among siblings with the same
    // title the lowest wins.
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if ((XFetchName(display, children[i], &name) != 0) && name != nullptr) {
            if (std::strcmp(name, title) == 0) {
                found = children[i];
            }
            XFree(name);
        }
    }
    // Reached with found still 0 only when no child matched; one child's subtree is then searched
    // fully before the next.
    for (unsigned i = 0; i < count && found == 0 && depth > 0; ++i) {
        found = findWindowBelow(display, children[i], title, depth - 1);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

}  // namespace

Window findWindow(Display* display, const char* title)
{
    // Depth 2 covers three levels: the root's children, their children at depth 1, and theirs at
    // depth 0, where the search stops.
    return findWindowBelow(display, DefaultRootWindow(display), title, 2);
}

ViewerProcess::ViewerProcess(const std::string& path, const std::vector<std::string>& args,
                             const std::string& display)
    : ViewerProcess(path, args, display, {})
{
}

// Returns once the child is forked, so a path that cannot be run does not throw here: it shows as
// exit status 127 from wait. The path is used as given, without a search of PATH. The environment
// entries are applied after DISPLAY and can override it; one without an equals sign is skipped.
ViewerProcess::ViewerProcess(const std::string& path, const std::vector<std::string>& args,
                             const std::string& display,
                             const std::vector<std::string>& environment)
{
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps these descriptors out of programs started later. A stray copy of a write
    // end would hold the pipe open after the viewer had gone.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive whoever drives it
        // Copies made by dup2 do not carry the close-on-exec flag, so these two stay open across
        // execv.
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // Without /dev/null (no descriptor left, say) the child must not
        // run on with the driver's stdin; it says why on its stderr.
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull < 0) {
            std::string message =
                std::string("cannot open /dev/null for stdin: ") + std::strerror(errno) + "\n";
            ssize_t written = write(2, message.data(), message.size());
            (void)written;  // nowhere left to report a failed report
            _exit(127);
        }
        dup2(devnull, 0);
        if (display.empty()) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", display.c_str(), 1);
        }
        for (const std::string& entry : environment) {
            std::size_t equals = entry.find('=');
            if (equals != std::string::npos) {
                setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
            }
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and unflushed stdio buffers
        // inherited from the parent.
        _exit(127);
    }
    // While the parent kept its write ends, drain could never read an end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    fcntl(outFd_, F_SETFL, O_NONBLOCK);
    fcntl(errFd_, F_SETFL, O_NONBLOCK);
}

ViewerProcess::~ViewerProcess()
{
    kill();
    if (outFd_ >= 0) {
        close(outFd_);
    }
    if (errFd_ >= 0) {
        close(errFd_);
    }
}

// timeoutMs limits each wait for more output, not the whole call: the loop goes on as long as data
// keeps arriving.
void ViewerProcess::drain(int timeoutMs)
{
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    std::string* sinks[2] = {&out_, &err_};
    while (poll(fds, 2, timeoutMs) > 0) {
        bool any = false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                any = true;
            } else if (n == 0) {
                // poll ignores a negative descriptor, whereas a closed pipe would report a hang-up
                // on each pass. The mark lasts for this call only.
                fds[i].fd = -1;  // closed
            }
        }
        if (!any) {
            break;
        }
    }
}

// Also collects an ended child, so the call that first returns false has stored its status and
// last output. An exit with 3 gives 3; death by signal 11 gives 139.
bool ViewerProcess::running()
{
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // The system may reuse the id of a collected process; -1 keeps kill from signalling a
        // stranger.
        pid_ = -1;
        drain(0);
        return false;
    }
    return true;
}

int ViewerProcess::wait(double seconds)
{
    Clock::time_point start = Clock::now();
    // A child that fills a pipe blocks in its write and never exits, so the loop reads while it
    // waits. The child is checked before the clock, so 0 seconds still yields the status of one
    // that has ended.
    while (running()) {
        if (secondsSince(start) > seconds) {
            return -1;
        }
        drain(10);
        sleepMs(5);
    }
    drain(100);
    return status_;
}

void ViewerProcess::kill()
{
    // running() first collects a child that ended by itself, so its own status is not replaced by
    // 137.
    if (running()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = 128 + SIGKILL;
        pid_ = -1;
    }
}

// The reference is to the growing buffer, so later reads change the text a caller holds; copy it
// to compare before and after.
const std::string& ViewerProcess::out()
{
    drain(0);
    return out_;
}

const std::string& ViewerProcess::err()
{
    drain(0);
    return err_;
}

ViewerWindow::ViewerWindow(const std::string& display)
{
    display_ = XOpenDisplay(display.c_str());
    // A constructor that throws gets no destructor call, so XCloseDisplay is not handed a null
    // display.
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open display " + display);
    }
}

ViewerWindow::~ViewerWindow()
{
    XCloseDisplay(display_);
}

// Takes an all-black picture as not drawn yet, so a viewer whose frame really is black all over
// runs into the deadline. A process that ends stops the wait early with false.
bool ViewerWindow::waitForFirstFrame(ViewerProcess& process, const char* title, double seconds)
{
    Clock::time_point start = Clock::now();
    while (secondsSince(start) < seconds && process.running()) {
        // A handle once found is kept, and later calls then ignore title.
        if (window_ == 0) {
            window_ = findWindow(display_, title);
        }
        if (window_ != 0) {
            XWindowAttributes attributes;
            if ((XGetWindowAttributes(display_, window_, &attributes) != 0) &&
                attributes.map_state == IsViewable && !allBlack(picture())) {
                return true;
            }
        }
        sleepMs(10);
    }
    return false;
}

// Asks only for a viewable window, so it also suits one that stays black. A picture taken right
// after it may come before the first frame.
bool ViewerWindow::waitForWindow(ViewerProcess& process, const char* title, double seconds)
{
    Clock::time_point start = Clock::now();
    while (secondsSince(start) < seconds && process.running()) {
        if (window_ == 0) {
            window_ = findWindow(display_, title);
        }
        XWindowAttributes attributes;
        if (window_ != 0 && (XGetWindowAttributes(display_, window_, &attributes) != 0) &&
            attributes.map_state == IsViewable) {
            return true;
        }
        sleepMs(10);
    }
    return false;
}

bool ViewerWindow::pressKey(const std::string& keysymName)
{
    KeySym keysym = XStringToKeysym(keysymName.c_str());
    if (keysym == NoSymbol) {
        return false;
    }
    KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0) {
        return false;
    }
    // Shift is added only when the keysym is on the key's second level and not its first: on a US
    // layout "R" needs it, "r" does not.
    bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym &&
                   XkbKeycodeToKeysym(display_, code, 0, 1) == keysym;
    KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);

    // With no window manager the keyboard follows the pointer.
    WindowGeometry g = geometry();
    XTestFakeMotionEvent(display_, -1, g.x + g.width / 2, g.y + g.height / 2, CurrentTime);
    if (shifted) {
        XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    }
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shifted) {
        XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    }
    // XSync returns when the server has processed the events, not when the viewer has acted on
    // them; waitForChange watches for that.
    XSync(display_, False);
    return true;
}

// Two equal pictures settleMs apart count as settled. At the deadline the newest picture is
// returned although it may still be changing, and the caller is not told which case it was.
Picture ViewerWindow::settledPicture(int settleMs, double seconds) const
{
    Clock::time_point start = Clock::now();
    Picture last = picture();
    while (secondsSince(start) < seconds) {
        sleepMs(settleMs);
        Picture next = picture();
        if (next == last) {
            return next;
        }
        last = next;
    }
    return last;
}

// Take from before the action that should change it. On timeout the result equals from; otherwise
// it is the first differing picture, which may be a passing one that settledPicture should follow.
Picture ViewerWindow::waitForChange(const Picture& from, double seconds) const
{
    Clock::time_point start = Clock::now();
    Picture now = picture();
    while (now == from && secondsSince(start) < seconds) {
        sleepMs(5);
        now = picture();
    }
    return now;
}

bool ViewerWindow::pressKeyWith(const std::string& keysymName,
                                const std::vector<std::string>& modifiers)
{
    // Names are resolved to key codes before anything is pressed, so an unknown one cannot leave a
    // modifier held down.
    std::vector<KeyCode> held;
    for (const std::string& name : modifiers) {
        KeySym keysym = XStringToKeysym(name.c_str());
        KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display_, keysym);
        if (code == 0) {
            return false;
        }
        held.push_back(code);
    }
    KeySym keysym = XStringToKeysym(keysymName.c_str());
    if (keysym == NoSymbol || XKeysymToKeycode(display_, keysym) == 0) {
        return false;
    }
    WindowGeometry g = geometry();
    // The pointer moves before the modifiers go down, so that their presses reach this window too
    // when focus follows the pointer.
    XTestFakeMotionEvent(display_, -1, g.x + g.width / 2, g.y + g.height / 2, CurrentTime);
    for (KeyCode code : held) {
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
    }
    bool pressed = pressKey(keysymName);
    // Releases run in reverse, whatever pressKey returned: Control_L then Shift_L going down means
    // Shift_L comes up first.
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        XTestFakeKeyEvent(display_, *it, False, CurrentTime);
    }
    XSync(display_, False);
    return pressed;
}

// Only asks: a window manager may delay, alter or refuse the size. resize() waits for the result.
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
    // The window may not be viewable yet when this returns; waitForWindow can wait for that.
    XMapWindow(display_, window_);
    XSync(display_, False);
}

// False means the exact size did not appear in time, for instance because a window manager refused
// it.
bool ViewerWindow::resize(int width, int height, double seconds)
{
    Clock::time_point start = Clock::now();
    requestResize(width, height);
    for (;;) {
        WindowGeometry g = geometry();
        if (g.width == width && g.height == height) {
            break;
        }
        if (secondsSince(start) > seconds) {
            return false;
        }
        sleepMs(5);
    }
    // What the window shows the moment it has its new size is the old frame
    // or the new one; a change from it is the redraw at the new size.
    double left = seconds - secondsSince(start);
    // Waits for the rest of the time, but at most 1 second: 4.5 left gives 1, 0.2 gives 0.2, and a
    // negative rest gives 0. The outcome is ignored because the first picture may already be the
    // new frame, in which case no change follows.
    waitForChange(picture(), left < 1.0 ? (left > 0.0 ? left : 0.0) : 1.0);
    return true;
}
