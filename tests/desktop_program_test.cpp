// velsidra-desktop as the browser harness runs it: the display it names
// is there, with openbox managing windows when asked for (a window mapped
// at once gets its frame) and none when not; it goes when the program's
// input ends or it is told to end; bad arguments are refused.
#include <gtest/gtest.h>

// After GoogleTest, whose names Xlib's macros (None, Bool) would change.
#include <X11/Xlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness_paths.h"
#include "scratch_folder.h"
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

// The parent and command name of a process, from /proc; false once gone.
bool parentAndName(pid_t pid, pid_t& parent, std::string& name)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    std::string::size_type open = line.find('(');
    std::string::size_type close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) {
        return false;
    }
    name = line.substr(open + 1, close - open - 1);
    char state = 0;
    long ppid = 0;
    std::istringstream(line.substr(close + 2)) >> state >> ppid;
    parent = static_cast<pid_t>(ppid);
    return true;
}

// The Xvfb started, however deep, under `ancestor`; -1 when there is none
// (or more than one). Its display number is no proof of its end: another
// test's server may take that number as soon as it is free.
pid_t xvfbUnder(pid_t ancestor)
{
    pid_t found = -1;
    std::error_code error;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator("/proc", error)) {
        const std::string file = entry.path().filename().string();
        if (file.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        pid_t pid = static_cast<pid_t>(std::stol(file));
        pid_t parent = 0;
        std::string name;
        if (!parentAndName(pid, parent, name) || name != "Xvfb") {
            continue;
        }
        std::string ignored;
        for (pid_t up = parent; up > 1; up = parentAndName(up, parent, ignored) ? parent : 0) {
            if (up == ancestor) {
                if (found != -1) {
                    return -1;
                }
                found = pid;
                break;
            }
        }
    }
    return found;
}

// Whether the process is gone or only a zombie, serving nothing.
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    std::string::size_type close = line.rfind(')');
    return close != std::string::npos && line.compare(close + 2, 1, "Z") == 0;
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
    pid_t server = xvfbUnder(desktop.pid());
    ASSERT_GT(server, 0) << "no one Xvfb under velsidra-desktop for " << display;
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
    EXPECT_TRUE(waitUntil(5, 20, [&] { return ended(server); }))
        << "its X server outlived it: " << desktop.err();
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, Ready, testing::Values(ReadyCase{"Xvfb", false}, ReadyCase{"XvfbAndOpenbox", true}),
    [](const testing::TestParamInfo<ReadyCase>& info) { return info.param.name; });

TEST(Desktop, EndsWithItsInputAndWhatItStartedWithIt)
{
    // Its input a FIFO this test holds open until it has seen the server.
    ScratchFolder scratch{"velsidra-desktop-test.XXXXXX"};
    std::string fifo = scratch.path().string() + "/input";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ChildProcess desktop("/bin/sh",
                         {"-c", "exec \"$0\" --window-manager <\"$1\"", VELSIDRA_DESKTOP, fifo});
    int input = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(input, 0);
    std::string display = displayOf(desktop);
    ASSERT_FALSE(display.empty()) << desktop.howItEnded() << ": " << desktop.err();
    pid_t server = xvfbUnder(desktop.pid());
    ASSERT_GT(server, 0) << "no one Xvfb under velsidra-desktop for " << display;
    close(input);
    EXPECT_EQ(desktop.wait(20), 0) << desktop.err();
    EXPECT_TRUE(waitUntil(5, 20, [&] { return ended(server); })) << "its X server outlived it";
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
