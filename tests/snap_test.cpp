// velsidra-snap as its users meet it: every way it can fail, with its
// status and message, and that nothing it started outlives it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "picture.h"
#include "png_file.h"
#include "snap_run.h"
#include "viewer_window.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> listing(const fs::path& dir)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        names.insert(entry.path().lexically_relative(dir).string());
    }
    return names;
}

// A scratch directory with stand-in viewers that fail in the ways a real
// one can: dying at start, or never opening a window.
class Snap : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "velsidra-snap-test.XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
        script("dies", "echo viewer-on-fire >&2\nexit 7\n", 0755);
        script("sleeps", "echo still-thinking >&2\nexec sleep 60\n", 0755);
        script("plain", "exit 0\n", 0644);
        // The real viewer, but the wrong status once Esc has ended it.
        script("wrapped", std::string("'") + VELSIDRA_VIEWER + "'\necho wrapper-done >&2\nexit 0\n",
               0755);
        fs::create_directory(dir / "outdir");
        before = listing(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void script(const char* name, const std::string& body, mode_t mode)
    {
        std::ofstream(dir / name) << "#!/bin/sh\n" << body;
        chmod((dir / name).c_str(), mode);
    }

    // "@" at the start of an argument stands for the scratch directory.
    std::vector<std::string> inDir(std::vector<std::string> args) const
    {
        for (std::string& arg : args) {
            if (!arg.empty() && arg[0] == '@') {
                arg = (dir / arg.substr(1)).string();
            }
        }
        return args;
    }

    // Both what the tool says it started and anything at all it left behind.
    static void expectAllEnded(const SnapRun& run, const std::vector<pid_t>& ours = {})
    {
        for (pid_t pid : run.startedPids()) {
            EXPECT_FALSE(processRunning(pid)) << "pid " << pid << " outlived the tool\n" << run.err;
        }
        std::vector<pid_t> left = adoptedLeftovers(ours);
        EXPECT_TRUE(left.empty()) << left.size() << " processes left behind, first pid "
                                  << (left.empty() ? 0 : left[0]) << "\n"
                                  << run.err;
    }

    fs::path dir;
    std::set<std::string> before;
};

struct ErrorCase {
    const char* what;
    int status;
    bool startsSomething;
    std::vector<std::string> args;
    std::vector<std::string> said;  // each appears in standard error
};

TEST_F(Snap, EveryErrorPathAnswersWithItsStatusAndMessageAndLeavesNothingRunning)
{
    const ErrorCase cases[] = {
        {"unknown key", 2, false, {"--keys", "Left Bogus"}, {"'Bogus'"}},
        {"Escape as a key", 2, false, {"--keys", "Escape"}, {"'Escape'"}},
        {"size without height", 2, false, {"--size", "540x"}, {"'540x'"}},
        {"zero width", 2, false, {"--size", "0x300"}, {"'0x300'"}},
        {"size too large", 2, false, {"--size", "5000x300"}, {"'5000x300'"}},
        {"size with a third part", 2, false, {"--size", "540x300x2"}, {"'540x300x2'"}},
        {"unknown option", 2, false, {"--frobnicate"}, {"'--frobnicate'"}},
        {"option without value", 2, false, {"--out"}, {"'--out'"}},
        {"bad timeout", 2, false, {"--timeout", "soon"}, {"'soon'"}},
        {"stray argument", 2, false, {"w"}, {"'w'"}},
        {"viewer missing", 3, false, {"--viewer", "@absent"}, {"@absent", "No such file"}},
        {"viewer not executable",
         3,
         false,
         {"--viewer", "@plain"},
         {"@plain", "Permission denied"}},
        {"viewer dies", 3, true, {"--viewer", "@dies"}, {"exited with status 7", "viewer-on-fire"}},
        {"viewer opens no window",
         3,
         true,
         {"--viewer", "@sleeps", "--timeout", "3"},
         {"no window within 3 seconds", "still-thinking"}},
        {"viewer ends with 0 after Esc",
         3,
         true,
         {"--viewer", "@wrapped", "--out", "@x.png"},
         {"exited with status 0 after Esc, where it should exit with status 1", "wrapper-done"}},
        {"key not on the keyboard", 2, true, {"--keys", "Left Greek_alpha"}, {"'Greek_alpha'"}},
        {"folder missing",
         4,
         false,
         {"--out", "@missing/x.png"},
         {"@missing/x.png", "does not exist"}},
        {"output is a directory", 4, false, {"--out", "@outdir"}, {"@outdir", "is a directory"}},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = inDir(c.args);
        args.insert(args.begin(), "--verbose");
        auto start = std::chrono::steady_clock::now();
        SnapRun run = runSnap(args);
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.status, c.status) << run.err;
        for (const std::string& words : inDir(c.said)) {
            EXPECT_NE(run.err.find(words), std::string::npos) << "no '" << words << "' in\n"
                                                              << run.err;
        }
        EXPECT_EQ(run.out, "");
        if (c.startsSomething) {
            EXPECT_FALSE(run.startedPids().empty()) << run.err;
        } else {
            EXPECT_EQ(run.err.find("started"), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        expectAllEnded(run);
        // No partial PNG and no temporary file left anywhere.
        EXPECT_EQ(listing(dir), before);
        EXPECT_LT(took, 30.0);
    }
}

TEST_F(Snap, EndsWhatItStartedWhenItIsStopped)
{
    adoptOrphans();
    ChildProcess snap(VELSIDRA_SNAP, inDir({"--verbose", "--viewer", "@sleeps"}), onDisplay(""));
    for (int i = 0; i < 1000 && snap.err().find("started viewer") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(snap.err().find("started viewer"), std::string::npos) << snap.err();
    kill(snap.pid(), SIGTERM);
    SnapRun run;
    run.status = snap.wait(30.0);
    run.err = snap.err();
    EXPECT_EQ(run.status, 128 + SIGTERM);
    ASSERT_EQ(run.startedPids().size(), 2u) << run.err;
    expectAllEnded(run);
}

TEST_F(Snap, UsesTheDisplayItIsGivenAndLeavesItRunning)
{
    PrivateXServer server;
    // Run from the scratch directory to see where the picture goes by default.
    SnapRun run;
    {
        adoptOrphans();
        ChildProcess snap("/bin/sh",
                          {"-c", "cd \"$0\" && exec \"$@\"", dir.string(), VELSIDRA_SNAP,
                           "--verbose", "--keys", "w"},
                          onDisplay(server.name()));
        run.status = snap.wait(120.0);
        run.err = snap.err();
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("using DISPLAY " + server.name()), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("started Xvfb"), std::string::npos) << run.err;
    expectAllEnded(run, {server.pid()});
    EXPECT_TRUE(processRunning(server.pid()));
    ViewerWindow look(server.name());
    EXPECT_EQ(findWindow(look.display(), "Velsidra"), 0u) << "the viewer's window is still there";

    Picture outlines;
    std::string error;
    ASSERT_TRUE(readPng((dir / "velsidra.png").string(), outlines, error)) << error;
    EXPECT_EQ(outlines.width, 360);
    EXPECT_EQ(outlines.height, 360);
    // Outlines only: lit, but far less than two filled solids.
    EXPECT_GT(litPixels(outlines), 500);
    EXPECT_LT(litPixels(outlines), 360 * 360 / 20);
}

// A person's own viewer is already open on the display snap is given. Snap
// must take its picture of the viewer it starts, and leave the other one as
// it was: running, unpressed, showing what it showed.
TEST_F(Snap, WithADisplayItTouchesOnlyTheViewerItStarted)
{
    PrivateXServer server;
    ChildProcess theirs(VELSIDRA_VIEWER, {}, onDisplay(server.name()));
    ViewerWindow look(server.name());
    ASSERT_TRUE(look.waitForFirstFrame(theirs, "Velsidra", 20.0)) << theirs.err();
    const Picture theirPicture = look.settledPicture();

    for (const std::string keys : {"", "Up Up Left"}) {
        SCOPED_TRACE("keys '" + keys + "'");
        std::vector<std::string> args = {"--out", (dir / "x.png").string()};
        if (!keys.empty()) {
            args.insert(args.end(), {"--keys", keys});
        }
        SnapRun run = runSnap(args, server.name());
        ASSERT_EQ(run.status, 0) << run.err;
        expectAllEnded(run, {server.pid(), theirs.pid()});
        ASSERT_TRUE(theirs.running()) << "their viewer ended: " << theirs.err();
        // Uncovered again, it redraws what it showed before.
        Picture now = look.settledPicture();
        for (int i = 0; i < 250 && now != theirPicture; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            now = look.picture();
        }
        EXPECT_EQ(differingPixels(now, theirPicture), 0) << "their viewer's picture changed";

        Picture snapped;
        std::string error;
        ASSERT_TRUE(readPng((dir / "x.png").string(), snapped, error)) << error;
        ASSERT_FALSE(allBlack(snapped));
        if (keys.empty()) {
            EXPECT_EQ(snapped, theirPicture) << "not the start view";
        } else {
            // The same keys on snap's own private server give the same picture.
            SnapRun alone = runSnap({"--out", (dir / "alone.png").string(), "--keys", keys});
            ASSERT_EQ(alone.status, 0) << alone.err;
            Picture expected;
            ASSERT_TRUE(readPng((dir / "alone.png").string(), expected, error)) << error;
            EXPECT_EQ(snapped, expected) << "not the view after the keys";
            EXPECT_NE(snapped, theirPicture);
        }
        fs::remove(dir / "x.png");
        fs::remove(dir / "alone.png");
    }
    EXPECT_TRUE(theirs.running());
}

TEST(SnapDisplay, ADisplayThatCannotBeOpenedIsNamedAndNothingStarts)
{
    SnapRun run = runSnap({"--verbose"}, ":65000");
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("cannot open display :65000"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("started"), std::string::npos) << run.err;
}

TEST(SnapHelp, PrintsItsUsageAndStartsNothing)
{
    SnapRun run = runSnap({"--help", "--verbose"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("usage: velsidra-snap", 0), 0u) << run.out;
    for (const char* option : {"--keys", "--size", "--out", "--viewer", "--timeout"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

}  // namespace
