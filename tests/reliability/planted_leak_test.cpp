// The memory checks judge our code, not the driver: the viewer with a leak
// of our own planted in it (planted_leak.cpp) must fail them with that one
// block reported, and no other, while Mesa's leaks made in the same run stay
// suppressed. Under valgrind in the ordinary build (tests/valgrind.supp);
// in the sanitizer build by the viewer's own exit-time leak check, under the
// asan test preset's LSAN_OPTIONS (tests/lsan.supp).
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "harness_paths.h"
#include "xvfb.h"

#ifndef VELSIDRA_VALGRIND
#include <sys/stat.h>

#include "viewer_window.h"
#include "window_manager.h"
#endif

#ifdef VELSIDRA_VALGRIND
#include "memcheck.h"
#endif

namespace {

std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

#ifndef VELSIDRA_VALGRIND
// The sanitizer build's report names the planted block, and nothing else.
void expectOnlyThePlantedLeak(const std::string& report)
{
    EXPECT_EQ(occurrences(report, "leak of "), 1u) << report;
    EXPECT_NE(report.find("Direct leak of 48 byte(s) in 1 object(s)"), std::string::npos) << report;
    EXPECT_NE(report.find("plantedLeak"), std::string::npos) << report;
}
#endif

TEST(PlantedLeak, IsReportedAloneWhileMesasAreSuppressed)
{
    PrivateXServer server;
#ifdef VELSIDRA_VALGRIND
    ChildProcess program(VELSIDRA_VALGRIND, memcheckArguments(VELSIDRA_PLANTED_LEAK),
                         onDisplay(server.name()));
    EXPECT_EQ(program.wait(120.0), 99) << "99 means valgrind found errors:\n" << program.err();
    const std::string& report = program.err();
    EXPECT_EQ(occurrences(report, "are definitely lost in loss record"), 1u) << report;
    EXPECT_NE(report.find("48 bytes in 1 blocks are definitely lost"), std::string::npos) << report;
    EXPECT_NE(report.find("plantedLeak"), std::string::npos) << report;
    EXPECT_NE(report.find("ERROR SUMMARY: 1 errors"), std::string::npos) << report;
#else
    ChildProcess program(VELSIDRA_PLANTED_LEAK, {}, onDisplay(server.name()));
    // The asan test preset makes a report abort the process.
    EXPECT_EQ(program.wait(120.0), 128 + SIGABRT) << program.err();
    expectOnlyThePlantedLeak(program.err());
#endif
}

#ifndef VELSIDRA_VALGRIND
// Closed by a window manager, freeglut takes the window, its context and
// the display down before it exits: the sanitizer build's check is made
// before that, and still finds the planted block alone.
TEST(PlantedLeak, IsReportedAloneWhenTheWindowManagerClosesTheWindow)
{
    PrivateXServer server;
    // A home of its own, so a person's settings cannot change it.
    mkdir(VELSIDRA_FRESH_DIR, 0777);
    WindowManager windowManager(server.name(), {"HOME=" VELSIDRA_FRESH_DIR, "XDG_CONFIG_HOME"});
    ViewerWindow window(server.name());
    ChildProcess program(VELSIDRA_PLANTED_LEAK, {},
                         onDisplay(server.name(), {"VELSIDRA_PLANTED_LEAK_STAY=1"}));
    ASSERT_TRUE(window.waitForFirstFrame(program, "Velsidra", 20.0)) << program.howItEnded() << "\n"
                                                                     << program.err();
    askToClose(window.display(), window.window());
    EXPECT_EQ(program.wait(120.0), 128 + SIGABRT) << program.err();
    expectOnlyThePlantedLeak(program.err());
    windowManager.stop();
}
#endif

}  // namespace
