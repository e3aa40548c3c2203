// velsidra-snap and the processes it starts: what the viewer starts goes
// with it, a viewer that dies is seen at once, and a stopped tool ends
// everything it started.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness_paths.h"
#include "process_probe.h"
#include "snap_fixture.h"
#include "snap_run.h"
#include "wait_until.h"

namespace {

namespace fs = std::filesystem;

// What the viewer starts goes with it, and a viewer that dies is seen at
// once. VIEWER in the scripts is the real viewer; MARK a file the script
// writes the time into when it is about to kill the viewer.
struct ProcessCase {
    const char* what;
    const char* script;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;  // each appears in standard error
    double seenWithin;              // > 0: the run ends this soon after MARK's time
};

std::string repeated(const char* key, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::string(i > 0 ? " " : "") + key;
    }
    return text;
}

TEST_F(Snap, NothingTheViewerStartedOutlivesItAndItsDeathIsSeenAtOnce)
{
    const ProcessCase cases[] = {
        {"a wrapper with a background child, not exec'ing the viewer",
         "sleep 1000 &\n\"$VIEWER\"\n",
         {},
         0,
         {},
         0.0},
        {"a wrapper that starts one once the viewer has gone",
         "\"$VIEWER\"\nstatus=$?\nsleep 1000 &\nexit $status\n",
         {},
         0,
         {},
         0.0},
        // Each R changes nothing, so each waits its second: the crash comes
        // among the keys, and is seen well within the timeout. (A
        // sanitizer's viewer would turn the SIGSEGV into an abort.)
        {"a viewer killed among the keys",
         "(sleep 3; echo viewer-crashing >&2; date +%s.%N >\"$MARK\"; kill -SEGV $$) &\n"
         "export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:handle_segv=0\"\n"
         "exec \"$VIEWER\"\n",
         {"--keys", repeated("R", 40), "--timeout", "5"},
         3,
         {"was killed by signal SIGSEGV (11) after key", "viewer-crashing"},
         2.0},
        // The window goes half a second before the end is seen: what is
        // said is still the end, not the lost window or focus.
        {"a viewer whose window goes before it ends",
         "\"$VIEWER\" &\nviewer=$!\n"
         "(sleep 3; date +%s.%N >\"$MARK\"; kill $viewer) &\n"
         "wait $viewer\nsleep 0.5\nexit 6\n",
         {"--keys", repeated("R", 40), "--timeout", "5"},
         3,
         {"exited with status 6 after key"},
         2.0},
        // Each key's wait is a second: together they pass the timeout many
        // times over, and the whole run's limit without its share for each
        // key (8 timeouts and 10 seconds, 26 here). The timeout bounds each
        // wait, not the run. (Long enough for the first frame on a busy
        // machine.)
        {"many keys that change nothing, with a short timeout",
         "exec \"$VIEWER\"\n",
         {"--keys", repeated("R", 28), "--timeout", "2"},
         0,
         {},
         0.0},
    };
    for (const ProcessCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "mark");
        script("case",
               std::string("VIEWER='") + VELSIDRA_VIEWER + "'\nMARK='" + (dir / "mark").string() +
                   "'\n" + c.script,
               0755);
        std::vector<std::string> args = {"--verbose", "--viewer", (dir / "case").string(), "--out",
                                         (dir / "x.png").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SnapRun run = runSnap(args);
        double ended =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        EXPECT_EQ(run.status, c.status) << run.err;
        for (const std::string& words : c.said) {
            EXPECT_NE(run.err.find(words), std::string::npos) << "no '" << words << "' in\n"
                                                              << run.err;
        }
        if (c.seenWithin > 0.0) {
            double marked = 0.0;
            std::ifstream(dir / "mark") >> marked;
            ASSERT_GT(marked, 0.0) << "the script never got to kill the viewer\n" << run.err;
            EXPECT_LT(ended - marked, c.seenWithin) << run.err;
        }
        expectAllEnded(run);
        fs::remove(dir / "x.png");
        fs::remove(dir / "case");
    }
}

TEST_F(Snap, EndsWhatItStartedWhenItIsStopped)
{
    adoptOrphans();
    ChildProcess snap(VELSIDRA_SNAP, inDir({"--verbose", "--viewer", "@sleeps"}), onDisplay(""));
    waitUntil(10.0, 10, [&] { return snap.err().find("started viewer") != std::string::npos; });
    ASSERT_NE(snap.err().find("started viewer"), std::string::npos) << snap.err();
    // Once the viewer has its own child, which must go too.
    SnapRun started;
    started.err = snap.err();
    pid_t viewer = started.startedPids().back();
    auto hasChild = [&] {
        std::vector<pid_t> pids = processIds();
        return std::any_of(pids.begin(), pids.end(),
                           [&](pid_t pid) { return parentPid(pid) == viewer; });
    };
    waitUntil(10.0, 10, hasChild);
    ASSERT_TRUE(hasChild());
    kill(snap.pid(), SIGTERM);
    SnapRun run;
    run.status = snap.wait(30.0);
    run.err = snap.err();
    EXPECT_EQ(run.status, 128 + SIGTERM);
    ASSERT_EQ(run.startedPids().size(), 2u) << run.err;
    expectAllEnded(run);
}

}  // namespace
