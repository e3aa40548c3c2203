// velsidra-snap as its users meet it: every way it can fail, with its
// status and message, and that nothing it started outlives it; and its
// help. (The Snap fixture is in snap_fixture.h; the other cases are in
// snap_output_test.cpp, snap_process_test.cpp and snap_display_test.cpp.)
#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness_paths.h"
#include "process_probe.h"
#include "snap_fixture.h"
#include "snap_run.h"
#include "wait_until.h"

namespace {

// Runs the velsidra-snap program as a child process, on command lines that must fail and on two
// that only print text, and checks what it leaves behind. Each row of a table becomes one run: its
// arguments are expanded to scratch paths, the tool is polled until it ends, and its status and
// output are copied into a SnapRun that the checks read. The rows share the fixture's folder and
// its first listing, so each must leave the folder as it found it. The help and version tests need
// neither and go through runSnap().
struct ErrorCase {
    const char* what;
    int status;
    // Picks the checks: true needs at least one pid in the verbose output, false needs exactly one
    // line without the word "started". A row can be true and still have status 2, as the key
    // missing from the keyboard shows.
    bool startsSomething;
    std::vector<std::string> args;
    // A leading '@' is expanded here as in args, so a message can be matched with its full path;
    // an '@' further in stays as it is.
    std::vector<std::string> said;  // each appears in standard error
    double within = 30.0;           // the run ends this soon
    // In KiB: the 300 MB row allows 30 * 1024 = 30720, far below the 300000010 bytes its viewer
    // writes (23076923 lines of 13 bytes, then 11), so a tool that kept them all would fail.
    long peakKiB = 0;               // > 0: the tool's resident memory stays below this
    std::size_t errAtMost = 0;      // > 0: its standard error holds at most this many bytes
};

// The checks in the loop are EXPECTs, so a row that fails does not keep the later ones from
// running.
TEST_F(Snap, EveryErrorPathAnswersWithItsStatusAndMessageAndLeavesNothingRunning)
{
    // Doubled backslashes in the expected words stand for the escaped text as printed: "\\x1b" is
    // four characters, where "\x1b" in the arguments is one byte. For the noisy viewer, 70000 x's
    // and the 10 bytes of "noisy-end\n" make 70010; the last 65536 are then 65526 x's and that
    // line.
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
        // Decimal seconds only, as script/run takes them.
        {"timeout with an exponent", 2, false, {"--timeout", "1e2"}, {"'1e2'"}},
        {"timeout in hex", 2, false, {"--timeout", "0x10"}, {"'0x10'"}},
        {"timeout of infinity", 2, false, {"--timeout", "inf"}, {"'inf'"}},
        {"timeout with a sign", 2, false, {"--timeout", "+5"}, {"'+5'"}},
        {"timeout with a space", 2, false, {"--timeout", " 5"}, {"' 5'"}},
        {"timeout over an hour", 2, false, {"--timeout", "3600.5"}, {"'3600.5'"}},
        {"stray argument", 2, false, {"w"}, {"'w'"}},
        {"a value given to a flag", 2, false, {"--help=no"}, {"'--help'", "'no'"}},
        {"a value given to --version", 2, false, {"--version=1"}, {"'--version'", "'1'"}},
        // What was typed is repeated escaped: one line, and nothing sent to
        // the terminal; a backslash is doubled, so none is taken for one.
        {"a line break in --size",
         2,
         false,
         {"--size", "1x1\nvelsidra-snap: wrote velsidra.png"},
         {"'1x1\\nvelsidra-snap: wrote velsidra.png'"}},
        {"a tab and a backslash in --size", 2, false, {"--size", "1x1\t\\n"}, {"'1x1\\t\\\\n'"}},
        {"an escape sequence in --keys", 2, false, {"--keys", "\x1b[31mRED"}, {"'\\x1b[31mRED'"}},
        {"a C1 control in --keys",
         2,
         false,
         {"--keys",
          "\xc2\x9b"
          "31m"},
         {"'\\u009b31m'"}},
        {"a line break in an option's name", 2, false, {"--out\n=x"}, {"'--out\\n'"}},
        {"empty viewer", 2, false, {"--viewer", ""}, {"'--viewer'"}},
        {"Escape by number", 2, false, {"--keys", "Left 0xff1b"}, {"'0xff1b'", "Escape"}},
        {"viewer missing", 3, false, {"--viewer", "@absent"}, {"@absent", "No such file"}},
        {"viewer not executable",
         3,
         false,
         {"--viewer", "@plain"},
         {"@plain", "Permission denied"}},
        // All it wrote, said as all.
        {"viewer dies",
         3,
         true,
         {"--viewer", "@dies"},
         {"exited with status 7", "velsidra-snap: the viewer's standard error:\nviewer-on-fire\n"}},
        {"viewer opens no window",
         3,
         true,
         {"--viewer", "@sleeps", "--timeout", "3"},
         {"no window within 3 seconds", "still-thinking"}},
        // The pipe is read all the while: its end is seen at once, however
        // much came before it, and only the last 64 KB are kept and shown.
        {"viewer writes more than a pipe holds, then exits",
         3,
         true,
         {"--viewer", "@noisy", "--timeout", "20"},
         {"exited with status 3 before showing a window",
          "velsidra-snap: the viewer's standard error, the last 65536 of its 70010 bytes:\n" +
              std::string(65536 - 10, 'x') + "noisy-end\n"},
         3.0},
        {"viewer writes exactly what is kept, then exits",
         3,
         true,
         {"--viewer", "@brimful"},
         {"velsidra-snap: the viewer's standard error:\n" + std::string(65536, 'y') + "\n"}},
        {"viewer writes 300 MB, then exits",
         3,
         true,
         {"--viewer", "@flood", "--timeout", "20"},
         {"exited with status 3 before showing a window", "the last 65536 of its 300000010 bytes",
          "viewer-flood\nlast-words\n"},
         15.0,
         30L * 1024,
         65536 + 2048},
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
        {"control characters in the output's name",
         4,
         false,
         {"--out", "@missing\x7f/\x1b[2J\n.png"},
         {"@missing\\x7f/\\x1b[2J\\n.png", "does not exist"}},
        {"a line break in the viewer's name",
         3,
         false,
         {"--viewer", "@absent\nvelsidra-snap: wrote velsidra.png"},
         {"@absent\\nvelsidra-snap: wrote velsidra.png", "No such file"}},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = inDir(c.args);
        // Verbose output names the started processes, which startedPids() reads back. It goes
        // first because, put last, it would follow the bare --out of "option without value" and
        // could be taken for the value that must be missing.
        args.insert(args.begin(), "--verbose");
        auto start = std::chrono::steady_clock::now();
        SnapRun run;
        long peakKiB = 0;
        {
            // Comes before the tool starts, so that whatever it orphans can still be found by
            // expectAllEnded().
            adoptOrphans();
            // Started directly, not through runSnap(), because the pid is needed while the tool
            // runs.
            ChildProcess snap(VELSIDRA_SNAP, args, onDisplay(""));
            pid_t pid = snap.pid();
            waitUntil(120.0, 5, [&] {
                // VmHWM is the kernel's own high-water mark, so a peak between two polls is not
                // missed. It has to be read while the process lives, hence before running() is
                // asked; max keeps a last, lower reading from undoing it.
                peakKiB = std::max(peakKiB, statusKiB(pid, "VmHWM"));
                return !snap.running();
            });
            // Copied out inside the block, since snap is gone after it.
            run.status = snap.wait(10.0);
            run.out = snap.out();
            run.err = snap.err();
        }
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Cut to 2000 characters because some rows put 64 KB of viewer output in here.
        EXPECT_EQ(run.status, c.status) << run.err.substr(0, 2000);
        if (c.peakKiB > 0) {
            // Without this, a peak that was never read would stay 0 and pass the upper bound.
            EXPECT_GT(peakKiB, 0);
            EXPECT_LT(peakKiB, c.peakKiB) << "resident memory at its peak";
            std::printf("%s: at most %ld KiB resident, %.2f s\n", c.what, peakKiB, took);
        }
        // The 300 MB row allows 65536 + 2048 = 67584 bytes: the kept tail and 2 KB for the tool's
        // own lines.
        if (c.errAtMost > 0) {
            EXPECT_LE(run.err.size(), c.errAtMost);
        }
        if (c.within < 30.0) {
            std::printf("%s: reported in %.2f s\n", c.what, took);
        }
        for (const std::string& words : inDir(c.said)) {
            EXPECT_NE(run.err.find(words), std::string::npos) << "no '" << words << "' in\n"
                                                              << run.err;
        }
        EXPECT_EQ(run.out, "");
        if (c.startsSomething) {
            // An empty list would let the pid loop in expectAllEnded() pass without checking a
            // single process.
            EXPECT_FALSE(run.startedPids().empty()) << run.err;
        } else {
            EXPECT_EQ(run.err.find("started"), std::string::npos) << run.err;
            // Also proves the escaping: a raw line break repeated from "1x1\nvelsidra-snap: wrote
            // velsidra.png" would make the count 2.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        expectAllEnded(run);
        // No partial PNG and no temporary file left anywhere.
        EXPECT_EQ(listing(dir), before);
        // Applies to the default of 30 seconds too; only tighter limits have their time printed
        // above.
        EXPECT_LT(took, c.within);
    }
}

TEST(SnapHelp, PrintsItsUsageAndStartsNothing)
{
    // With --verbose a started process would be named on standard error, so the empty check below
    // covers that too.
    SnapRun run = runSnap({"--help", "--verbose"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // rfind() with position 0 matches only at the very start, so text before the usage line fails.
    EXPECT_EQ(run.out.rfind("usage: velsidra-snap", 0), 0u) << run.out;
    for (const char* option : {"--keys", "--size", "--out", "--viewer", "--timeout", "--version"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

TEST(SnapVersion, PrintsTheProjectsVersionAndStartsNothing)
{
    // With other options too: it answers and starts no viewer.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"--keys", "Left", "--version"}}) {
        SnapRun run = runSnap(args);
        EXPECT_EQ(run.status, 0) << args.back();
        EXPECT_EQ(run.err, "") << args.back();
        // The macro must be a string literal, as it is joined to its neighbours at compile time;
        // the comparison is exact, final line break included.
        EXPECT_EQ(run.out, "velsidra-snap " VELSIDRA_PROJECT_VERSION "\n") << args.back();
    }
}

}  // namespace
