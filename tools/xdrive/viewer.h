// Drives a running viewer from outside, as a person would: its process and
// pipes, its window on the X server, real key events through XTest, and the
// pixels on screen.
#ifndef VELSIDRA_XDRIVE_VIEWER_H
#define VELSIDRA_XDRIVE_VIEWER_H

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A window's pixels, rows top to bottom, 3 bytes (R, G, B) per pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const
    {
        return &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    }
    bool operator==(const Picture& other) const
    {
        return width == other.width && height == other.height && rgb == other.rgb;
    }
    bool operator!=(const Picture& other) const { return !(*this == other); }
};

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

// The window with this title, or 0: a top-level one first, else one a
// window manager has put inside its frame.
Window findWindow(Display* display, const char* title);

// A child process with its standard output and error on pipes.
class ViewerProcess {
public:
    // Starts `path args...` with DISPLAY set to `display` (unset when empty).
    ViewerProcess(const std::string& path, const std::vector<std::string>& args,
                  const std::string& display);
    // The same, with extra "NAME=value" entries added to its environment.
    ViewerProcess(const std::string& path, const std::vector<std::string>& args,
                  const std::string& display, const std::vector<std::string>& environment);
    ~ViewerProcess();
    ViewerProcess(const ViewerProcess&) = delete;
    ViewerProcess& operator=(const ViewerProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits up to `seconds`; returns the exit status, 128 + signal, or -1 on
    // timeout. Collects whatever the pipes still hold.
    int wait(double seconds);
    // Ends the process by its PID (SIGKILL) if it is still there.
    void kill();
    // Everything read so far from standard output and error.
    const std::string& out();
    const std::string& err();

private:
    void drain(int timeoutMs);
    pid_t pid_ = -1;
    int status_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
};

// A connection to the X server where a viewer runs, to find its window,
// press keys in it and look at it.
class ViewerWindow {
public:
    explicit ViewerWindow(const std::string& display);
    ~ViewerWindow();
    ViewerWindow(const ViewerWindow&) = delete;
    ViewerWindow& operator=(const ViewerWindow&) = delete;

    Display* display() const { return display_; }
    Window window() const { return window_; }

    // Waits until a window with this title is mapped and shows something
    // other than black; false after `seconds`, or once `process` has ended.
    bool waitForFirstFrame(ViewerProcess& process, const char* title, double seconds);
    // Waits until a window with this title is mapped, whatever it shows (a
    // black window too); false after `seconds`, or once `process` has ended.
    bool waitForWindow(ViewerProcess& process, const char* title, double seconds);

    // Presses and releases the key named by an X keysym name ("Left", "w",
    // "R", "Escape" ...), with Shift when the keysym needs it, the pointer
    // over the window. False for an unknown name.
    bool pressKey(const std::string& keysymName);

    // Like pressKey, with the modifier keys named ("Control_L", "Alt_L" ...)
    // held down around it, pressed in order and released in reverse.
    bool pressKeyWith(const std::string& keysymName, const std::vector<std::string>& modifiers);

    // Resizes, unmaps and maps the window directly, as a window manager would
    // on a person's behalf; each returns once the server has the request.
    void requestResize(int width, int height);
    void unmap();
    void map();

    // Waits until two grabs `settleMs` apart are identical; returns the last.
    Picture settledPicture(int settleMs = 150, double seconds = 5.0) const;
    // Waits until the window shows something other than `from`; returns what
    // it shows then (equal to `from` after `seconds`).
    Picture waitForChange(const Picture& from, double seconds = 5.0) const;
    // Resizes the window's drawing area to `width` x `height` and waits until
    // the server reports that size and the viewer has redrawn at it (or up
    // to a second more, when the redraw came before the first look). False
    // when the size has not arrived within `seconds`.
    bool resize(int width, int height, double seconds = 5.0);
    Picture picture() const { return grabWindow(display_, window_); }
    WindowGeometry geometry() const { return windowGeometry(display_, window_); }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

#endif
