// velsidra-desktop as the browser harness runs it: the display it names
// is there, with openbox managing windows when asked for (a window mapped
// at once gets its frame) and none when not; it goes when the program's
// input ends or it is told to end; bad arguments are refused.
#include <gtest/gtest.h>

// After GoogleTest, whose names Xlib's macros (None, Bool) would change.
#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness_paths.h"
#include "wait_until.h"
#include "window_manager.h"
#include "x_window.h"

namespace {

// The display it names on its first line, once it has.
std::string displayOf(ChildProcess& desktop)
{
    std::string name;
    waitUntil(20, 20, [&] {
        desktop.running();
        std::string::size_type end = desktop.out().find('\n');
        if (end != std::string::npos) {
            name = desktop.out().substr(0, end);
        }
        return !name.empty() || desktop.pid() < 0;
    });
    return name;
}

bool opens(const std::string& display)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (connection != nullptr) {
        XCloseDisplay(connection);
    }
    return connection != nullptr;
}

struct ReadyCase {
    const char* name;
    bool windowManager;
};

class Ready : public testing::TestWithParam<ReadyCase> {};

TEST_P(Ready, TheDisplayNamedIsThereAsAskedAndGoesWhenToldTo)
{
    tolerateVanishedWindows();
    // Its input a pipe that stays open, as the harness's is.
    ChildSetup setup;
    setup.ownGroup = true;
    setup.endSignal = SIGTERM;
    setup.endGraceMs = 5000;
    std::string command = std::string("sleep 600 | exec \"$0\" --screen 640x480") +
                          (GetParam().windowManager ? " --window-manager" : "");
    ChildProcess desktop("/bin/sh", {"-c", command, VELSIDRA_DESKTOP}, setup);
    std::string display = displayOf(desktop);
    ASSERT_FALSE(display.empty()) << desktop.howItEnded() << ": " << desktop.err();

    Display* connection = XOpenDisplay(display.c_str());
    ASSERT_NE(connection, nullptr) << display;
    EXPECT_EQ(DisplayWidth(connection, 0), 640);
    EXPECT_EQ(windowManagerRunning(connection), GetParam().windowManager);
    if (GetParam().windowManager) {
        Window window =
            XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 100, 100, 0, 0, 0);
        XMapWindow(connection, window);
        XSync(connection, False);
        EXPECT_TRUE(waitUntil(5, 20, [&] { return topLevelOf(connection, window) != window; }))
            << "a window mapped once it said it was ready got no frame";
    }
    XCloseDisplay(connection);

    // SIGTERM, to the shell and it (the shell's status is the one seen).
    desktop.stop();
    EXPECT_FALSE(opens(display)) << "its X server outlived it: " << desktop.err();
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, Ready, testing::Values(ReadyCase{"Xvfb", false}, ReadyCase{"XvfbAndOpenbox", true}),
    [](const testing::TestParamInfo<ReadyCase>& info) { return info.param.name; });

TEST(Desktop, EndsWithItsInputAndWhatItStartedWithIt)
{
    // Its input /dev/null: it ends once it has named the display.
    ChildProcess desktop(VELSIDRA_DESKTOP, {"--window-manager"});
    EXPECT_EQ(desktop.wait(20), 0) << desktop.err();
    std::string display = desktop.out().substr(0, desktop.out().find('\n'));
    ASSERT_FALSE(display.empty());
    EXPECT_FALSE(opens(display)) << "its X server outlived it";
}

struct BadCase {
    std::vector<std::string> args;
    const char* said;
};

TEST(Desktop, RefusesBadArgumentsWithStatus2)
{
    const std::vector<BadCase> cases = {
        {{"--bogus"}, "unknown argument '--bogus'"},
        {{"--screen"}, "unknown argument '--screen'"},
        {{"--screen", "0x480"}, "bad screen size '0x480'"},
        {{"--screen", "640"}, "bad screen size '640'"},
        {{"extra"}, "unknown argument 'extra'"},
    };
    for (const BadCase& c : cases) {
        ChildProcess desktop(VELSIDRA_DESKTOP, c.args);
        EXPECT_EQ(desktop.wait(10), 2) << c.said;
        EXPECT_NE(desktop.err().find(c.said), std::string::npos) << desktop.err();
        EXPECT_NE(desktop.err().find("usage: velsidra-desktop"), std::string::npos) << c.said;
        EXPECT_EQ(desktop.out(), "") << c.said;
    }
}

}  // namespace
