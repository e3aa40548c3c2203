// velsidra-snap: runs the viewer, presses keys in its window and writes
// what the window shows as a PNG, so the picture can be seen and checked on
// machines without a screen.
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "output_file.h"
#include "png_file.h"
#include "shown.h"
#include "snap_options.h"
#include "viewer_window.h"
#include "wait_until.h"
#include "window_setup.h"
#include "x_window.h"
#include "xtest_input.h"
#include "xvfb.h"

namespace {

// Exit statuses.
const int ok = 0;
const int badCommandLine = 2;
const int viewerFailed = 3;
const int cannotWrite = 4;
const int displayWillNotServe = 5;

// What is said when the display does not let the run go on.
const char* const ownersUnknown =
    "this display does not say which process made a window: a forwarded display?";
const char* const noFocus = "the display gives the viewer's window no keyboard focus";

// How much of the viewer's standard error is kept to be shown.
const std::size_t viewerErrorKept = std::size_t{64} * 1024;

void say(const char* text)
{
    ssize_t ignored = write(2, text, std::strlen(text));
    (void)ignored;
}

// Said when the whole run takes too long; made before the alarm is set, as
// a signal handler cannot.
char tooLongMessage[128] = "velsidra-snap: gave up: the whole run took too long\n";

// The signal and X error handlers end the children and remove a half
// written picture themselves: the normal clean-up by destructors will not
// run.
void onSignal(int signal)
{
    endEveryChildNow();
    removeTemporaryFileNow();
    if (signal == SIGALRM) {
        say(tooLongMessage);
        _exit(viewerFailed);
    }
    _exit(128 + signal);
}

// Caught (not ignored, which the viewer would inherit), so that a write past
// the file size limit fails with EFBIG and is said like any other.
void onFileTooLarge(int /*unused*/) {}

// A window that vanished or a grab that failed is seen in the results;
// Xlib's default of exiting would leave the children running.
int ignoreXError(Display* /*unused*/, XErrorEvent* /*unused*/)
{
    return 0;
}

int onXConnectionLost(Display* /*unused*/)
{
    endEveryChildNow();
    removeTemporaryFileNow();
    say("velsidra-snap: lost the connection to the X server\n");
    _exit(viewerFailed);
}

std::string besideThisProgram(const char* name)
{
    std::vector<char> self(PATH_MAX + 1, '\0');
    ssize_t n = readlink("/proc/self/exe", self.data(), PATH_MAX);
    std::string path = n > 0 ? std::string(self.data(), static_cast<std::size_t>(n)) : "";
    std::string::size_type slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + name;
}

// One line on standard error. What it repeats of the command line, the
// environment or a file's name is shown escaped, so a value cannot add a
// line of its own or talk to the terminal.
void sayLine(const std::string& text)
{
    std::fprintf(stderr, "velsidra-snap: %s\n", shown(text).c_str());
}

int fail(int status, const std::string& message, ChildProcess* viewer = nullptr)
{
    sayLine(message);
    if (viewer != nullptr) {
        viewer->wait(0.5);
        const std::string& err = viewer->err();
        if (err.empty()) {
            std::fprintf(stderr, "velsidra-snap: the viewer wrote nothing to standard error\n");
        } else {
            if (viewer->errBytes() > err.size()) {
                std::fprintf(stderr,
                             "velsidra-snap: the viewer's standard error, the last %zu of its "
                             "%llu bytes:\n",
                             err.size(), viewer->errBytes());
            } else {
                std::fprintf(stderr, "velsidra-snap: the viewer's standard error:\n");
            }
            std::fwrite(err.data(), 1, err.size(), stderr);
            if (err.back() != '\n') {
                std::fputc('\n', stderr);
            }
        }
    }
    return status;
}

std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string sizeText(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string outputName(const std::string& out)
{
    return out == "-" ? "standard output" : out;
}

// The longest the whole run may take: each step waits at most --timeout,
// each key at most a second (or --timeout, if shorter) for the picture to
// change, and the grabs of a large window take their time too.
unsigned runLimit(const SnapOptions& options)
{
    double perKey = std::min(1.0, options.timeout) + 1.0;
    return static_cast<unsigned>(options.timeout * 8.0 + 10.0 +
                                 perKey * static_cast<double>(options.keys.size()));
}

// Says `text` on standard error, with --verbose only.
void verbose(const SnapOptions& options, const std::string& text)
{
    if (options.verbose) {
        sayLine(text);
    }
}

// Checks, before anything starts, where the picture goes (first of all)
// and that the viewer can be run; gives the viewer's path.
int checkOutputAndViewer(const SnapOptions& options, std::string& viewerPath)
{
    OutputTarget target;
    std::string error;
    if (!findOutput(options.out, target, error)) {
        return fail(cannotWrite, "cannot write " + outputName(options.out) + ": " + error);
    }
    viewerPath = options.viewer.empty() ? besideThisProgram("velsidra") : options.viewer;
    if (access(viewerPath.c_str(), X_OK) != 0) {
        return fail(viewerFailed,
                    "cannot run the viewer " + viewerPath + ": " + std::strerror(errno));
    }
    return ok;
}

// Takes the DISPLAY given, or without one starts a private Xvfb (`server`)
// with room for the window.
int startDisplay(const SnapOptions& options, std::string& display,
                 std::unique_ptr<PrivateXServer>& server)
{
    const char* given = std::getenv("DISPLAY");
    display = given != nullptr ? given : "";
    if (!display.empty()) {
        verbose(options, "using DISPLAY " + display);
        return ok;
    }
    // Room for the window where the viewer puts it, and a little more for a
    // frame round it.
    const int frameRoom = 10;
    int width = std::max(1280, windowX + std::max(windowWidth, options.width) + frameRoom);
    int height = std::max(1024, windowY + std::max(windowHeight, options.height) + frameRoom);
    std::string screen = sizeText(width, height) + "x24";
    try {
        server = std::make_unique<PrivateXServer>(screen.c_str(), options.timeout);
    } catch (const std::exception& e) {
        return fail(viewerFailed, std::string("no DISPLAY and ") + e.what());
    }
    display = server->name();
    verbose(options, "started Xvfb on " + display + ", pid " + std::to_string(server->pid()));
    return ok;
}

// Connects to the display for the window (before the viewer starts, so a
// window already there is never taken for the viewer's) and checks it can
// serve: XTEST, every key on its keyboard, --size on its screen. Gives the
// screen as messages name it.
int connectToDisplay(const SnapOptions& options, const std::string& display,
                     std::unique_ptr<ViewerWindow>& window, std::string& screenText)
{
    try {
        window = std::make_unique<ViewerWindow>(display);
    } catch (const std::exception& e) {
        return fail(viewerFailed, e.what());
    }
    // Esc is always pressed, to end the viewer as a person would.
    if (!hasXTest(window->display())) {
        return fail(viewerFailed, "the X server " + display +
                                      " has no XTEST extension, so no key can be pressed there "
                                      "(not even the Esc that ends the viewer)");
    }
    for (const std::string& key : options.keys) {
        bool shifted = false;
        if (keyFor(window->display(), key, shifted) == 0) {
            std::string message = "key '" + key + "' is not on the keyboard of the X server ";
            return fail(badCommandLine, message + display);
        }
    }
    WindowGeometry screen = windowGeometry(window->display(), DefaultRootWindow(window->display()));
    screenText = "the X screen of " + display + " (" + sizeText(screen.width, screen.height) + ")";
    if (options.width > screen.width || options.height > screen.height) {
        return fail(badCommandLine, "--size " + sizeText(options.width, options.height) +
                                        " is larger than " + screenText);
    }
    return ok;
}

// How the viewer is started on `display`.
ChildSetup viewerSetup(const std::string& display)
{
    ChildSetup setup = onDisplay(display);
    setup.ownGroup = true;
    // Read all the while it runs (a full pipe would stop it), but only the
    // end is kept for the messages: the viewer may write without bound.
    setup.keepLast = viewerErrorKept;
    return setup;
}

// What the phases share once the viewer has started.
struct Run {
    const SnapOptions& options;
    const std::string& screenText;
    ViewerWindow& window;
    ChildProcess& viewer;
    // The longest a key is waited for: to reach the window, or to change it.
    double keyWait;
};

// Fails with how the viewer ended, `when`, and what it said.
int viewerEnded(Run& run, const std::string& when)
{
    return fail(viewerFailed, "the viewer " + run.viewer.howItEnded() + " " + when, &run.viewer);
}

// A window gone or without the focus is most often a viewer on its way out:
// its end, once seen (within a key's wait), is what is said.
bool endedMeanwhile(Run& run)
{
    return run.viewer.wait(run.keyWait) >= 0;
}

// Before each key (`when`: before which): the focus still there, and where
// the display cannot say whose a window is, no second candidate since: the
// keys must go to the viewer's window and nowhere else.
int stillOurs(Run& run, const std::string& when)
{
    if (run.window.othersAppeared(run.viewer, windowTitle)) {
        return fail(displayWillNotServe, ownersUnknown);
    }
    if (!run.window.hasFocus()) {
        if (endedMeanwhile(run)) {
            return viewerEnded(run, when);
        }
        return fail(displayWillNotServe, noFocus);
    }
    return ok;
}

// A key has reached the window when the server reports its press there or
// the picture changes; neither within a second is said at once.
int notReached(Run& run, const std::string& which)
{
    return fail(displayWillNotServe,
                run.window.hasFocus() ? which + " did not reach the viewer's window" : noFocus);
}

// Fails for the viewer's window `which` lying partly off the screen.
int doesNotFit(const Run& run, Window which)
{
    WindowGeometry g = windowGeometry(run.window.display(), which);
    return fail(viewerFailed, "the viewer's window, " + sizeText(g.width, g.height) + " at (" +
                                  std::to_string(g.x) + ", " + std::to_string(g.y) +
                                  "), does not fit on " + run.screenText +
                                  ": its pixels cannot be read");
}

// Waits for the viewer's window and its first frame, and gives it the
// keyboard focus; says why not when it cannot.
int findViewerWindow(Run& run)
{
    const SnapOptions& options = run.options;
    ViewerWindow& window = run.window;
    if (!window.ownersNamed()) {
        verbose(options,
                "this display does not say which process made a window: the viewer's is the "
                "one window titled " +
                    std::string(windowTitle) + " that appears after it starts, if only one does");
    }
    if (!window.waitForFirstFrame(run.viewer, windowTitle, options.timeout)) {
        if (!run.viewer.running()) {
            return viewerEnded(run, "before showing a window");
        }
        if (window.ambiguous()) {
            return fail(displayWillNotServe, ownersUnknown);
        }
        if (window.seen() != 0 && !onScreen(window.display(), window.seen())) {
            return doesNotFit(run, window.seen());
        }
        return fail(viewerFailed,
                    "the viewer showed no window within " + seconds(options.timeout) + " seconds",
                    &run.viewer);
    }
    verbose(options, "the window shows its first frame");
    // Keys go where the focus is: with it anywhere else they would reach
    // another window, or none at all (Xwayland under a compositor without a
    // seat keeps it on None), and the Esc at the end would be waited out.
    // Asked for even without a window manager, where it takes at once.
    if (!window.takeFocus(run.keyWait)) {
        return fail(displayWillNotServe, noFocus);
    }
    window.watchKeys();
    verbose(options, "the window has the keyboard focus");
    return ok;
}

// Presses the keys of --keys, one at a time: a change on screen shows the
// viewer has handled it. Keys such as R change nothing, so a change is not
// waited for long; the settling in readPicture also catches a slow redraw.
// A viewer that dies on the way is seen within the wait.
int sendKeys(Run& run)
{
    const std::vector<std::string>& keys = run.options.keys;
    ViewerWindow& window = run.window;
    Picture showing = window.settledPicture(150, run.options.timeout, &run.viewer);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[i];
        std::string which = "key " + std::to_string(i + 1) + " of " + std::to_string(keys.size()) +
                            " ('" + key + "')";
        if (!run.viewer.running()) {
            return viewerEnded(run, "before " + which);
        }
        int status = stillOurs(run, "before " + which);
        if (status != ok) {
            return status;
        }
        window.keySeen();
        if (!window.pressKey(key)) {
            if (!run.viewer.running() || endedMeanwhile(run)) {
                return viewerEnded(run, "before " + which);
            }
            return fail(viewerFailed, "the viewer's window went away before " + which, &run.viewer);
        }
        bool seen = false;
        Picture now = showing;
        waitUntil(run.keyWait, 5, [&] {
            seen = window.keySeen() || seen;
            now = window.picture();
            return !(now == showing) || !run.viewer.running();
        });
        // An empty picture: the window has gone.
        if (!run.viewer.running() || (now.width == 0 && endedMeanwhile(run))) {
            return viewerEnded(run, "after " + which);
        }
        if (!seen && now == showing && !window.keySeen()) {
            return notReached(run, which);
        }
        showing = std::move(now);
    }
    return ok;
}

// Gives the window the size of --size, if given, and reads its settled
// picture, checking it is the whole window.
int readPicture(Run& run, Picture& picture)
{
    const SnapOptions& options = run.options;
    ViewerWindow& window = run.window;
    if (options.width > 0 &&
        !window.resize(options.width, options.height, options.timeout, &run.viewer)) {
        if (!run.viewer.running()) {
            return viewerEnded(run, "while its window was resized");
        }
        return fail(viewerFailed,
                    "the window did not take the size " + sizeText(options.width, options.height));
    }
    picture = window.settledPicture(200, options.timeout, &run.viewer);
    WindowGeometry geometry = window.geometry();
    if (!run.viewer.running() || (picture.width == 0 && endedMeanwhile(run))) {
        return viewerEnded(run, "while shown");
    }
    if (!onScreen(window.display(), window.window())) {
        return doesNotFit(run, window.window());
    }
    if (picture.width == 0 || picture.width != geometry.width ||
        picture.height != geometry.height) {
        return fail(viewerFailed, "could not read the window's pixels");
    }
    verbose(options, "read " + sizeText(picture.width, picture.height) + " pixels");
    return ok;
}

// Ends the viewer with Esc, as a person would, and judges its exit: it must
// see the press within a second and exit with status 1 within --timeout.
int endViewerWithEsc(Run& run)
{
    int status = stillOurs(run, "before Esc");
    if (status != ok) {
        return status;
    }
    run.window.keySeen();
    run.window.pressKey("Escape");
    // Its press seen, or the viewer gone, within a second; then its end
    // within the timeout.
    bool seen = false;
    waitUntil(run.keyWait, 5, [&] {
        seen = run.window.keySeen() || seen;
        return seen || !run.viewer.running();
    });
    if (!seen && run.viewer.running()) {
        return notReached(run, "Esc");
    }
    status = run.viewer.wait(run.options.timeout);
    if (status < 0) {
        return fail(
            viewerFailed,
            "the viewer did not exit within " + seconds(run.options.timeout) + " seconds after Esc",
            &run.viewer);
    }
    if (status != 1) {
        return viewerEnded(run, "after Esc, where it should exit with status 1");
    }
    verbose(run.options, "the viewer exited with status 1 after Esc");
    return ok;
}

// Writes the picture where --out says.
int writeOutput(const SnapOptions& options, const Picture& picture)
{
    std::string error;
    if (!writePng(options.out, picture, error)) {
        return fail(cannotWrite, "cannot write " + outputName(options.out) + ": " + error);
    }
    verbose(options, "wrote " + outputName(options.out));
    return ok;
}

// The whole run, phase by phase; each failing phase has said why, and its
// status is the tool's.
int snap(const SnapOptions& options)
{
    // Everything that can be known about the run is checked before the
    // viewer starts.
    std::string viewerPath;
    int status = checkOutputAndViewer(options, viewerPath);
    if (status != ok) {
        return status;
    }
    std::string display;
    std::unique_ptr<PrivateXServer> server;
    status = startDisplay(options, display, server);
    if (status != ok) {
        return status;
    }
    std::unique_ptr<ViewerWindow> window;
    std::string screenText;
    status = connectToDisplay(options, display, window, screenText);
    if (status != ok) {
        return status;
    }

    ChildProcess viewer(viewerPath, {}, viewerSetup(display));
    verbose(options, "started viewer " + viewerPath + ", pid " + std::to_string(viewer.pid()));
    Picture picture;
    {
        Run run{options, screenText, *window, viewer, std::min(1.0, options.timeout)};
        status = findViewerWindow(run);
        if (status == ok) {
            status = sendKeys(run);
        }
        if (status == ok) {
            status = readPicture(run, picture);
        }
        if (status == ok) {
            status = endViewerWithEsc(run);
        }
        if (status != ok) {
            return status;
        }
    }
    // Whatever the viewer started goes before the picture is written, so a
    // failed write leaves nothing running either.
    viewer.stop();
    window.reset();
    if (server) {
        server->stop();
        verbose(options, "ended Xvfb");
    }
    return writeOutput(options, picture);
}

}  // namespace

int main(int argc, char** argv)
{
    SnapOptions options;
    std::string error;
    if (!parseSnapOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        sayLine(error);
        return badCommandLine;
    }
    if (options.help) {
        std::fputs(snapUsage, stdout);
        return ok;
    }
    if (options.version) {
        std::printf("velsidra-snap %s\n", VELSIDRA_VERSION);
        return ok;
    }

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SIGPIPE too: Xlib writing to a server that has gone must not end us
    // before the clean-up. (Handlers, unlike ignored signals, do not pass on
    // to the children.)
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM}) {
        sigaction(signal, &action, nullptr);
    }
    action.sa_handler = onFileTooLarge;
    sigaction(SIGXFSZ, &action, nullptr);
    // This bounds the whole run even if something blocks outside the waits.
    unsigned limit = runLimit(options);
    std::snprintf(tooLongMessage, sizeof tooLongMessage,
                  "velsidra-snap: gave up: the whole run took more than %u seconds\n", limit);
    alarm(limit);
    XSetErrorHandler(ignoreXError);
    XSetIOErrorHandler(onXConnectionLost);

    int status = viewerFailed;
    try {
        status = snap(options);
    } catch (const std::exception& e) {
        sayLine(e.what());
    }
    return status;
}
