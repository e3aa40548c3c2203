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
#include "png_file.h"
#include "snap_options.h"
#include "viewer_window.h"
#include "xtest_input.h"
#include "xvfb.h"

namespace {

// Exit statuses.
const int ok = 0;
const int badCommandLine = 2;
const int viewerFailed = 3;
const int cannotWrite = 4;

void say(const char* text)
{
    ssize_t ignored = write(2, text, std::strlen(text));
    (void)ignored;
}

// The signal and X error handlers end the children themselves: the normal
// clean-up by destructors will not run.
void onSignal(int signal)
{
    endEveryChildNow();
    if (signal == SIGALRM) {
        say("velsidra-snap: gave up: the whole run took too long\n");
        _exit(viewerFailed);
    }
    _exit(128 + signal);
}

// A window that vanished or a grab that failed is seen in the results;
// Xlib's default of exiting would leave the children running.
int ignoreXError(Display* /*unused*/, XErrorEvent* /*unused*/)
{
    return 0;
}

int onXConnectionLost(Display* /*unused*/)
{
    endEveryChildNow();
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

int fail(int status, const std::string& message, ChildProcess* viewer = nullptr)
{
    std::fprintf(stderr, "velsidra-snap: %s\n", message.c_str());
    if (viewer != nullptr) {
        viewer->wait(0.5);
        const std::string& err = viewer->err();
        if (err.empty()) {
            std::fprintf(stderr, "velsidra-snap: the viewer wrote nothing to standard error\n");
        } else {
            std::fprintf(stderr, "velsidra-snap: the viewer's standard error:\n%s%s", err.c_str(),
                         err.back() == '\n' ? "" : "\n");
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

std::string describeExit(int status)
{
    if (status > 128) {
        return "was killed by signal " + std::to_string(status - 128);
    }
    return "exited with status " + std::to_string(status);
}

int snap(const SnapOptions& options)
{
    auto verbose = [&](const std::string& text) {
        if (options.verbose) {
            std::fprintf(stderr, "velsidra-snap: %s\n", text.c_str());
        }
    };
    std::string viewerPath =
        options.viewer.empty() ? besideThisProgram("velsidra") : options.viewer;
    if (access(viewerPath.c_str(), X_OK) != 0) {
        return fail(viewerFailed,
                    "cannot run the viewer " + viewerPath + ": " + std::strerror(errno));
    }

    const char* given = std::getenv("DISPLAY");
    std::string display = given != nullptr ? given : "";
    std::unique_ptr<PrivateXServer> server;
    if (display.empty()) {
        // Room for the window where the viewer puts it, at (10, 60).
        int width = std::max(1280, options.width + 20);
        int height = std::max(1024, options.height + 70);
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        try {
            server = std::make_unique<PrivateXServer>(screen.c_str(), options.timeout);
        } catch (const std::exception& e) {
            return fail(viewerFailed, std::string("no DISPLAY and ") + e.what());
        }
        display = server->name();
        verbose("started Xvfb on " + display + ", pid " + std::to_string(server->pid()));
    } else {
        verbose("using DISPLAY " + display);
    }

    std::unique_ptr<ViewerWindow> window;
    try {
        window = std::make_unique<ViewerWindow>(display);
    } catch (const std::exception& e) {
        return fail(viewerFailed, e.what());
    }
    // The window connection comes first: a window already there when it
    // connects is never taken for the viewer's.
    ChildProcess viewer(viewerPath, {}, onDisplay(display));
    verbose("started viewer " + viewerPath + ", pid " + std::to_string(viewer.pid()));

    if (!window->waitForFirstFrame(viewer, "Velsidra", options.timeout)) {
        if (!viewer.running()) {
            return fail(viewerFailed,
                        "the viewer " + describeExit(viewer.wait(0)) + " before showing a window",
                        &viewer);
        }
        return fail(viewerFailed,
                    "the viewer showed no window within " + seconds(options.timeout) + " seconds",
                    &viewer);
    }
    verbose("the window shows its first frame");
    if (!options.keys.empty()) {
        if (!hasXTest(window->display())) {
            return fail(viewerFailed, "the X server " + display + " has no XTest extension");
        }
        // Under a window manager the keyboard need not follow the pointer.
        XSetInputFocus(window->display(), window->window(), RevertToParent, CurrentTime);
    }

    // One key at a time: a change on screen shows the viewer has handled
    // it. Keys such as R change nothing, so a change is not waited for
    // long; the settling below also catches a slow redraw.
    Picture shown = window->settledPicture(150, options.timeout);
    for (const std::string& key : options.keys) {
        if (!window->pressKey(key)) {
            return fail(badCommandLine, "key '" + key + "' is not on the X server's keyboard");
        }
        shown = window->waitForChange(shown, std::min(1.0, options.timeout));
    }
    if (options.width > 0 && !window->resize(options.width, options.height, options.timeout)) {
        return fail(viewerFailed, "the window did not take the size " +
                                      std::to_string(options.width) + "x" +
                                      std::to_string(options.height));
    }
    Picture picture = window->settledPicture(200, options.timeout);
    WindowGeometry geometry = window->geometry();
    if (!viewer.running()) {
        return fail(viewerFailed, "the viewer " + describeExit(viewer.wait(0)) + " while shown",
                    &viewer);
    }
    if (picture.width == 0 || picture.width != geometry.width ||
        picture.height != geometry.height) {
        return fail(viewerFailed, "could not read the window's pixels (is all of it on screen?)");
    }
    verbose("read " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
            " pixels");

    window->pressKey("Escape");
    int status = viewer.wait(options.timeout);
    if (status != 1) {
        return fail(viewerFailed,
                    status < 0 ? "the viewer did not exit after Esc"
                               : "the viewer " + describeExit(status) + " after Esc, not 1",
                    &viewer);
    }
    verbose("the viewer exited with status 1 after Esc");
    window.reset();
    if (server) {
        server->stop();
        verbose("ended Xvfb");
    }

    std::string error;
    if (!writePng(options.out, picture, error)) {
        return fail(cannotWrite, "cannot write " + options.out + ": " + error);
    }
    verbose("wrote " + options.out);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    SnapOptions options;
    std::string error;
    if (!parseSnapOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "velsidra-snap: %s\n", error.c_str());
        return badCommandLine;
    }
    if (options.help) {
        std::fputs(snapUsage, stdout);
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
    // Each step waits at most --timeout; this bounds the whole run even if
    // something blocks outside those waits.
    alarm(static_cast<unsigned>(options.timeout * 8.0) + 10u);
    XSetErrorHandler(ignoreXError);
    XSetIOErrorHandler(onXConnectionLost);

    int status = viewerFailed;
    try {
        status = snap(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velsidra-snap: %s\n", e.what());
    }
    return status;
}
