// The harness's own key presses: each press goes out with its release,
// even when the window it is aimed at goes away meanwhile, and an X error
// on the way does not end the program (Xlib's default handler would exit
// between the two and leave the key held). And looking at another client's
// window that has gone ends nothing either.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "x_window.h"
#include "xtest_input.h"
#include "xvfb.h"

namespace {

// The keys the server holds down now, whoever pressed them.
std::vector<int> keysDown(Display* display)
{
    char keys[32];
    XQueryKeymap(display, keys);
    std::vector<int> down;
    for (int code = 0; code < 256; ++code) {
        if ((keys[code / 8] >> (code % 8) & 1) != 0) {
            down.push_back(code);
        }
    }
    return down;
}

Window mappedWindow(Display* display)
{
    Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 200, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

// Two clients of one private X server: ours, as the harness's, and theirs,
// whose windows come and go.
class TwoClients : public ::testing::Test {
protected:
    void SetUp() override
    {
        ours = XOpenDisplay(server.name().c_str());
        theirs = XOpenDisplay(server.name().c_str());
        ASSERT_NE(ours, nullptr);
        ASSERT_NE(theirs, nullptr);
    }
    void TearDown() override
    {
        XSetErrorHandler(nullptr);
        for (Display* client : {theirs, ours}) {
            if (client != nullptr) {
                XCloseDisplay(client);
            }
        }
    }
    // A window of theirs that they have mapped and destroyed again.
    Window goneWindow()
    {
        Window window = mappedWindow(theirs);
        XDestroyWindow(theirs, window);
        XSync(theirs, False);
        return window;
    }

    PrivateXServer server;
    Display* ours = nullptr;
    Display* theirs = nullptr;
};
using XTestInput = TwoClients;
using XWindows = TwoClients;

TEST_F(XTestInput, EveryPressIsReleasedWhenTheWindowGoesAway)
{
    // Xlib's own handler, which exits the program on any error.
    XSetErrorHandler(nullptr);

    // Gone before the press: nothing is sent at all.
    Window gone = goneWindow();
    EXPECT_FALSE(pressKey(ours, gone, "Left"));
    EXPECT_TRUE(keysDown(ours).empty());

    // Going while keys with modifiers and Shift are pressed in it.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Window target = mappedWindow(theirs);
        for (int i = 0; i < 50; ++i) {
            // Sent without waiting: the server takes it between any two of
            // our requests.
            if (i == round) {
                XDestroyWindow(theirs, target);
                XFlush(theirs);
            }
            pressKey(ours, target, i % 2 == 0 ? "R" : "Up", {"Control_L", "Alt_L"});
        }
        // The server has had every request; what it holds down is what it
        // was left holding.
        XSync(ours, False);
        EXPECT_TRUE(keysDown(ours).empty()) << keysDown(ours).size() << " keys left held";
    }
}

int otherErrors = 0;

int countOtherError(Display* /*unused*/, XErrorEvent* /*unused*/)
{
    ++otherErrors;
    return 0;
}

// The harness walks other clients' windows, which may go between two of its
// requests: each such request then fails in its result alone, and any other
// error still reaches the handler the program had.
TEST_F(XWindows, AWindowThatHasGoneIsSeenAsGoneAndEndsNothing)
{
    XSetErrorHandler(countOtherError);
    tolerateVanishedWindows();
    Window gone = goneWindow();
    EXPECT_EQ(parentOf(ours, gone), 0u);
    EXPECT_EQ(windowGeometry(ours, gone).width, 0);
    EXPECT_FALSE(onScreen(ours, gone));
    XSync(ours, False);
    EXPECT_EQ(otherErrors, 0);
    // A zero-sized window is BadValue, not a window that has gone.
    XCreateSimpleWindow(ours, DefaultRootWindow(ours), 0, 0, 0, 0, 0, 0, 0);
    XSync(ours, False);
    EXPECT_EQ(otherErrors, 1);
}

}  // namespace
