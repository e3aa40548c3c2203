// The X server goes away under the running viewer, killed or shut down: the
// viewer must notice and end within a couple of seconds, with a non-zero
// status, and what it printed must still reach its pipe.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness_paths.h"
#include "help_text.h"
#include "viewer_window.h"
#include "xvfb.h"

namespace {

// The parameter is the signal the server gets.
class XServerDies : public ::testing::TestWithParam<int> {};

TEST_P(XServerDies, ViewerEndsSoonWithNonZeroStatusAndItsHelpTextFlushed)
{
    PrivateXServer server;
    ChildProcess viewer(VELSIDRA_VIEWER, {}, onDisplay(server.name()));
    {
        // Our own connection must be closed before the server goes, or
        // Xlib would end this test process instead.
        ViewerWindow window(server.name());
        ASSERT_TRUE(window.waitForFirstFrame(viewer, "Velsidra", 20.0)) << viewer.err();
        ASSERT_TRUE(window.pressKey("Left"));
        window.settledPicture();
    }
    ::kill(server.pid(), GetParam());
    auto start = std::chrono::steady_clock::now();
    int status = viewer.wait(2.0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    server.stop();  // reaps it

    EXPECT_NE(status, -1) << "still running 2 s after the server went";
    EXPECT_NE(status, 0);
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(viewer.out(), helpText);
    RecordProperty("seconds_to_end", std::to_string(seconds));
    RecordProperty("exit_status", std::to_string(status));
}

INSTANTIATE_TEST_SUITE_P(Killed, XServerDies, ::testing::Values(SIGKILL, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGKILL ? "Kill" : "Terminate");
                         });

}  // namespace
