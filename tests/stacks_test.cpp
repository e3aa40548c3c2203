// The viewer on the desktops a person has besides a bare Xvfb with llvmpipe:
// Xwayland under a Wayland compositor, a window manager, VNC, a second
// rasteriser and a 16-bit screen. One table says what each is held to; its
// pictures are judged by the reference rule against tests/reference/, as
// reference_test judges those on Xvfb.
#include <gtest/gtest.h>
#include <sys/stat.h>

// After gtest's headers, which Xlib's macros (None, Bool) would break.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness_paths.h"
#include "picture.h"
#include "png_file.h"
#include "read_picture.h"
#include "reference_rule.h"
#include "scratch_folder.h"
#include "sent_input.h"
#include "viewer_window.h"
#include "window_manager.h"
#include "x_servers.h"
#include "xvfb.h"

namespace fs = std::filesystem;

namespace {

const std::string referenceDir = VELSIDRA_REFERENCE_DIR;
const std::string freshDir = std::string(VELSIDRA_FRESH_DIR) + "/stacks";

// The window as the viewer opens it (its display mode asks for double
// buffered RGB with depth, and no alpha), written out here rather than
// taken from the viewer's sources, so that a change there is seen.
constexpr int openX = 10;
constexpr int openY = 60;
constexpr int openWidth = 360;
constexpr int openHeight = 360;
// The resized reference picture's size (cases.txt).
constexpr int resizedWidth = 540;
constexpr int resizedHeight = 300;
const char* const turnKeys[] = {"Up", "Up", "Up", "Up", "Left", "Left", "Left", "Left"};

enum class Server {
    xvfb,            // Xvfb, 24 bits
    xvfb16,          // Xvfb, 16 bits (5/6/5)
    xvnc,            // TigerVNC's Xvnc, 24 bits
    westonXwayland,  // Xwayland in weston's headless compositor
};

// How key presses reach the window.
enum class Keys {
    xtest,  // the server's keyboard (XTest), as a person's keys
    // Sent to the window (XSendEvent): under headless weston the compositor
    // has no seat, the focus is None, and no XTest key arrives.
    sentToWindow,
};

// What is looked at, in the order given, in one run of the viewer.
enum class Step {
    visual,            // the window's GLX visual is the one the display mode asks for
    placement,         // the frame at (10, 60), a 360 x 360 drawing area
    start,             // the start picture
    resized,           // resized to 540 x 300 as a window manager would, and back
    resizedByManager,  // the window manager asked to resize it, and back
    wireframe,         // "w": the wireframe picture; "w" again: the start picture
    turned,            // the turn keys: the turned picture (the view stays turned)
    startAt565,        // the start picture, exactly the reference's top 5/6/5 bits
    escape,            // Esc: status 1
    closedByManager,   // the window manager closes it (WM_DELETE_WINDOW): status 0, silent
};

// A case a driver is known to draw differently from llvmpipe, through no
// fault of the viewer's: it is drawn, said, and not held to the rule.
struct KnownDifference {
    Step step;
    const char* why;
};

struct Stack {
    const char* name;
    Server server;
    bool windowManager;
    const char* driver;  // GALLIUM_DRIVER
    Keys keys;
    std::vector<Step> steps;
    std::vector<KnownDifference> known;
};

void PrintTo(const Stack& s, std::ostream* os)
{
    *os << s.name;
}

const Stack stacks[] = {
    {"weston_xwayland",
     Server::westonXwayland,
     false,
     "llvmpipe",
     Keys::sentToWindow,
     {Step::visual, Step::start, Step::turned, Step::escape},
     {}},
    {"openbox",
     Server::xvfb,
     true,
     "llvmpipe",
     Keys::xtest,
     {Step::visual, Step::placement, Step::start, Step::resizedByManager, Step::closedByManager},
     {}},
    {"xvnc",
     Server::xvnc,
     false,
     "llvmpipe",
     Keys::xtest,
     {Step::visual, Step::start, Step::escape},
     {}},
    {"softpipe",
     Server::xvfb,
     false,
     "softpipe",
     Keys::xtest,
     {Step::visual, Step::start, Step::resized, Step::wireframe, Step::turned, Step::escape},
     {{Step::wireframe,
       "softpipe rasterises lines otherwise than llvmpipe, which drew the reference "
       "(45 face and 485 edge pixels differed when measured): Mesa's drawing, not "
       "the viewer's"}}},
    {"xvfb_16_bit",
     Server::xvfb16,
     false,
     "llvmpipe",
     Keys::xtest,
     {Step::visual, Step::startAt565, Step::escape},
     {}},
};

const char* stepName(Step step)
{
    switch (step) {
    case Step::visual:
        return "visual";
    case Step::placement:
        return "placement";
    case Step::start:
        return "start";
    case Step::resized:
        return "resized";
    case Step::resizedByManager:
        return "resized by the window manager";
    case Step::wireframe:
        return "wireframe";
    case Step::turned:
        return "turned";
    case Step::startAt565:
        return "start at 5/6/5";
    case Step::escape:
        return "Esc";
    case Step::closedByManager:
        return "closed by the window manager";
    }
    return "?";
}

const KnownDifference* knownDifference(const Stack& stack, Step step)
{
    for (const KnownDifference& known : stack.known) {
        if (known.step == step) {
            return &known;
        }
    }
    return nullptr;
}

// The X server of a stack, whichever kind it is.
struct Desktop {
    // The folder of Xvnc's socket: first, so removed only after the servers
    // below have ended (members go in the reverse order).
    std::unique_ptr<ScratchFolder> vncFolder;
    std::unique_ptr<PrivateXServer> xServer;
    std::unique_ptr<WestonXwayland> weston;
    std::unique_ptr<WindowManager> windowManager;
    std::string display;
};

void startDesktop(const Stack& stack, Desktop& desktop)
{
    switch (stack.server) {
    case Server::xvfb:
        desktop.xServer = std::make_unique<PrivateXServer>("1280x1024x24");
        desktop.display = desktop.xServer->name();
        break;
    case Server::xvfb16:
        desktop.xServer = std::make_unique<PrivateXServer>("1280x1024x16");
        desktop.display = desktop.xServer->name();
        break;
    case Server::xvnc: {
        desktop.vncFolder = std::make_unique<ScratchFolder>("velsidra-vnc.XXXXXX");
        const fs::path& folder = desktop.vncFolder->path();
        ASSERT_FALSE(folder.empty());
        desktop.xServer =
            std::make_unique<PrivateXServer>(xvnc("1280x1024", 24, (folder / "socket").string()));
    }
        desktop.display = desktop.xServer->name();
        break;
    case Server::westonXwayland:
        desktop.weston = std::make_unique<WestonXwayland>(1280, 1024);
        desktop.display = desktop.weston->name();
        break;
    }
    if (stack.windowManager) {
        // A home of its own, so a person's settings cannot move the window.
        const std::string home = freshDir + "/home";
        mkdir(home.c_str(), 0777);
        desktop.windowManager = std::make_unique<WindowManager>(
            desktop.display, std::vector<std::string>{"HOME=" + home, "XDG_CONFIG_HOME"});
    }
}

// One viewer's run on a stack: the steps look at it through `window`.
struct ViewerRun {
    const Stack& stack;
    const std::string& display;
    ViewerWindow& window;
    ChildProcess& viewer;
};

bool press(ViewerRun& run, const std::string& key)
{
    if (run.stack.keys == Keys::sentToWindow) {
        return sendKey(run.window.display(), run.window.window(), key);
    }
    return run.window.pressKey(key);
}

Picture settled(ViewerRun& run)
{
    return run.window.settledPicture(150, 5.0, &run.viewer);
}

// Holds `fresh` to the reference picture `name` by the rule, or, where the
// stack's driver is known to draw it differently, says how it differs.
void holdToReference(ViewerRun& run, Step step, const std::string& name, const Picture& fresh)
{
    SCOPED_TRACE(std::string(run.stack.name) + ", " + stepName(step) + " (" + name + ".png)");
    Picture reference = readPicture(referenceDir + "/" + name + ".png");
    Comparison result = compareByRule(reference, fresh);
    const KnownDifference* known = knownDifference(run.stack, step);
    if (known != nullptr) {
        std::printf(
            "%s: known difference, %s with GALLIUM_DRIVER=%s not held to the rule: %s\n"
            "  this run: %s\n",
            run.stack.name, name.c_str(), run.stack.driver, known->why,
            result.summary(reference, fresh).c_str());
        std::fflush(stdout);
        ::testing::Test::RecordProperty(std::string("known_difference_") + name, run.stack.driver);
        // What is still held: the case was drawn at its size.
        EXPECT_EQ(fresh.width, reference.width);
        EXPECT_EQ(fresh.height, reference.height);
        EXPECT_FALSE(allBlack(fresh));
        return;
    }
    if (result.matches()) {
        return;
    }
    const std::string stem = freshDir + "/" + run.stack.name + "-" + name;
    std::string error;
    std::string freshPath = stem + ".png";
    if (!writePng(freshPath, fresh, error)) {
        freshPath = "(not written: " + error + ")";
    }
    std::string diffPath = stem + "-diff.png";
    if (!result.sameSize) {
        diffPath = "(none: the sizes differ)";
    } else if (!writePng(diffPath, result.diff, error)) {
        diffPath = "(not written: " + error + ")";
    }
    ADD_FAILURE() << result.summary(reference, fresh) << "\n  fresh image: " << freshPath
                  << "\n  diff image:  " << diffPath;
}

// The window's drawing area once it is `width` x `height` and redrawn.
Picture afterSize(ViewerRun& run, int width, int height)
{
    EXPECT_TRUE(run.window.waitForSize(width, height, 5.0, &run.viewer) && run.viewer.running())
        << run.stack.name << ": the window did not become " << width << " x " << height;
    return settled(run);
}

// A connection of its own for asking GLX, kept until the process ends:
// closing it would unload Mesa's modules, and the sanitizer build's leak
// check at exit could then no longer name the library of what Mesa still
// holds (tests/lsan.supp suppresses Mesa's blocks by their library).
Display* glxConnection(const std::string& name)
{
    Display* display = XOpenDisplay(name.c_str());
    if (display != nullptr) {
        static std::vector<Display*> kept;
        kept.push_back(display);
    }
    return display;
}

void checkVisual(ViewerRun& run)
{
    Display* display = glxConnection(run.display);
    ASSERT_NE(display, nullptr) << "cannot open display " << run.display;
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display, run.window.window(), &attributes), 0);
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
    ASSERT_NE(info, nullptr) << "no visual 0x" << std::hex << wanted.visualid;
    auto config = [&](int attribute) {
        int value = -1;
        EXPECT_EQ(glXGetConfig(display, info, attribute, &value), 0) << attribute;
        return value;
    };
    int rgba = config(GLX_RGBA);
    int doubleBuffer = config(GLX_DOUBLEBUFFER);
    int alpha = config(GLX_ALPHA_SIZE);
    int depth = config(GLX_DEPTH_SIZE);
    int red = config(GLX_RED_SIZE);
    int green = config(GLX_GREEN_SIZE);
    int blue = config(GLX_BLUE_SIZE);
    XFree(info);
    std::printf("%s: visual 0x%lx, depth %d: GLX RGB %d/%d/%d, alpha %d, depth buffer %d, %s\n",
                run.stack.name, wanted.visualid, attributes.depth, red, green, blue, alpha, depth,
                doubleBuffer != 0 ? "double buffered" : "single buffered");
    std::fflush(stdout);
    EXPECT_EQ(rgba, 1) << "not an RGB visual";
    EXPECT_EQ(doubleBuffer, 1) << "not double buffered";
    EXPECT_GT(depth, 0) << "no depth buffer";
    EXPECT_EQ(alpha, 0) << "alpha bits the display mode does not ask for";
}

void checkPlacement(ViewerRun& run)
{
    Display* display = run.window.display();
    Window frame = topLevelOf(display, run.window.window());
    WindowGeometry framed = windowGeometry(display, frame);
    WindowGeometry drawn = run.window.geometry();
    std::printf("%s: frame at (%d, %d), %d x %d; drawing area at (%d, %d), %d x %d\n",
                run.stack.name, framed.x, framed.y, framed.width, framed.height, drawn.x, drawn.y,
                drawn.width, drawn.height);
    std::fflush(stdout);
    EXPECT_NE(frame, run.window.window()) << "the window manager put no frame around the window";
    // The window asks for its own place, so the manager puts its frame's
    // top-left corner there (the window's gravity is north-west).
    EXPECT_EQ(framed.x, openX);
    EXPECT_EQ(framed.y, openY);
    EXPECT_EQ(drawn.width, openWidth);
    EXPECT_EQ(drawn.height, openHeight);
}

void checkAt565(const ViewerRun& run, const Picture& fresh)
{
    const std::string freshPath = freshDir + "/" + run.stack.name + "-start.png";
    const std::string diffPath = freshDir + "/" + run.stack.name + "-start-diff.png";
    std::string error;
    ASSERT_TRUE(writePng(freshPath, fresh, error)) << freshPath << ": " << error;
    std::remove(diffPath.c_str());
    ChildProcess compare(VELSIDRA_COMPARE, {"--bits", "5,6,5", "--exact", "--diff", diffPath,
                                            referenceDir + "/start.png", freshPath});
    int status = compare.wait(30.0);
    EXPECT_EQ(status, 0) << "the 16-bit start picture is not the reference's top 5/6/5 bits: "
                         << compare.out() << compare.err() << "\n  fresh image: " << freshPath
                         << "\n  diff image:  " << diffPath;
    if (status == 0) {
        std::remove(freshPath.c_str());
    }
}

void expectEnd(ViewerRun& run, int wanted, bool silent, const char* how)
{
    int status = run.viewer.wait(10.0);
    EXPECT_EQ(status, wanted) << run.stack.name << ": after " << how << " the viewer "
                              << run.viewer.howItEnded() << "; stderr:\n"
                              << run.viewer.err();
    if (silent) {
        EXPECT_EQ(run.viewer.err(), "") << run.stack.name << ": after " << how;
    }
}

void doStep(ViewerRun& run, Step step)
{
    SCOPED_TRACE(std::string(run.stack.name) + ": " + stepName(step));
    switch (step) {
    case Step::visual:
        checkVisual(run);
        break;
    case Step::placement:
        checkPlacement(run);
        break;
    case Step::start:
        holdToReference(run, step, "start", settled(run));
        break;
    case Step::resized:
        run.window.requestResize(resizedWidth, resizedHeight);
        holdToReference(run, step, "resized", afterSize(run, resizedWidth, resizedHeight));
        run.window.requestResize(openWidth, openHeight);
        holdToReference(run, Step::start, "start", afterSize(run, openWidth, openHeight));
        break;
    case Step::resizedByManager:
        askToResize(run.window.display(), run.window.window(), resizedWidth, resizedHeight);
        holdToReference(run, step, "resized", afterSize(run, resizedWidth, resizedHeight));
        askToResize(run.window.display(), run.window.window(), openWidth, openHeight);
        holdToReference(run, Step::start, "start", afterSize(run, openWidth, openHeight));
        break;
    case Step::wireframe: {
        Picture before = settled(run);
        ASSERT_TRUE(press(run, "w"));
        run.window.waitForChange(before, 5.0, &run.viewer);
        holdToReference(run, step, "wireframe", settled(run));
        ASSERT_TRUE(press(run, "w"));
        run.window.waitForChange(run.window.picture(), 5.0, &run.viewer);
        holdToReference(run, Step::start, "start", settled(run));
        break;
    }
    case Step::turned: {
        Picture before = settled(run);
        for (const char* key : turnKeys) {
            ASSERT_TRUE(press(run, key)) << key;
        }
        Picture turned = run.window.waitForChange(before, 5.0, &run.viewer);
        ASSERT_NE(turned, before) << "the turn keys did not reach the window";
        holdToReference(run, step, "turned", settled(run));
        break;
    }
    case Step::startAt565:
        checkAt565(run, settled(run));
        break;
    case Step::escape:
        ASSERT_TRUE(press(run, "Escape"));
        expectEnd(run, 1, false, "Esc");
        break;
    case Step::closedByManager:
        askToClose(run.window.display(), run.window.window());
        expectEnd(run, 0, true, "the window manager closed the window");
        break;
    }
}

class Stacks : public ::testing::TestWithParam<Stack> {};

TEST_P(Stacks, HoldsWhatItsRowSays)
{
    const Stack& stack = GetParam();
    const auto began = std::chrono::steady_clock::now();
    mkdir(VELSIDRA_FRESH_DIR, 0777);
    mkdir(freshDir.c_str(), 0777);
    Desktop desktop;
    ASSERT_NO_FATAL_FAILURE(startDesktop(stack, desktop));
    ViewerWindow window(desktop.display);
    // Each stack names its rasteriser, whatever the run chose.
    ChildProcess viewer(
        VELSIDRA_VIEWER, {},
        onDisplay(desktop.display, {std::string("GALLIUM_DRIVER=") + stack.driver}));
    ASSERT_TRUE(window.waitForFirstFrame(viewer, "Velsidra", 20.0))
        << stack.name << ": no viewer window; the viewer " << viewer.howItEnded() << "\n"
        << viewer.err();
    ViewerRun run{stack, desktop.display, window, viewer};
    for (Step step : stack.steps) {
        doStep(run, step);
        if (::testing::Test::HasFatalFailure()) {
            break;
        }
    }
    viewer.stop();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("%s: %.2f s, X server and viewer started and ended\n", stack.name, seconds);
    std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(Desktops, Stacks, ::testing::ValuesIn(stacks),
                         [](const ::testing::TestParamInfo<Stack>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
