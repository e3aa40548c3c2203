// The viewer under valgrind's memcheck, from start through keys of every
// sort to Esc: no memory error and no definite leak, other than Mesa's own
// (tests/valgrind.supp).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness_paths.h"
#include "help_text.h"
#include "memcheck.h"
#include "viewer_window.h"
#include "xvfb.h"

namespace {

TEST(ViewerUnderValgrind, StartKeysAndEscapeWithoutErrors)
{
    PrivateXServer server;
    ChildProcess viewer(VELSIDRA_VALGRIND, memcheckArguments(VELSIDRA_VIEWER),
                        onDisplay(server.name()));
    ViewerWindow window(server.name());
    ASSERT_TRUE(window.waitForFirstFrame(viewer, "Velsidra", 120.0)) << viewer.err();

    // Turn, change the step both ways, toggle outlines and back, and the
    // keys that only redraw or do nothing; each seen through to the screen.
    const std::vector<std::pair<std::string, std::vector<std::string>>> keys = {
        {"Left", {}},
        {"R", {}},
        {"Up", {}},
        {"w", {}},
        {"r", {}},
        {"Right", {}},
        {"Down", {"Shift_L"}},
        {"w", {}},
        {"F1", {}},
        {"Home", {}},
        {"x", {}},
        {"r", {"Control_L"}},
        {"KP_Left", {}},
        {"Shift_L", {}},
        {"Delete", {}}};
    for (const auto& [key, modifiers] : keys) {
        ASSERT_TRUE(window.pressKey(key, modifiers)) << key;
        window.settledPicture(400, 30.0);
    }
    ASSERT_TRUE(window.pressKey("Escape"));
    int status = viewer.wait(120.0);
    EXPECT_EQ(status, 1) << "99 means valgrind found errors:\n" << viewer.err();
    EXPECT_NE(viewer.err().find("ERROR SUMMARY: 0 errors"), std::string::npos) << viewer.err();
    std::size_t summary = viewer.err().find("ERROR SUMMARY:");
    if (summary != std::string::npos) {
        RecordProperty("valgrind",
                       viewer.err().substr(summary, viewer.err().find('\n', summary) - summary));
    }
    EXPECT_EQ(viewer.out(), helpText);
}

}  // namespace
