// Starting a child process, where it can fail before the child runs: every
// failure is named, none is passed on as a child that silently misbehaves.
#include "child_process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "process_probe.h"
#include "wait_until.h"

namespace {

TEST(ChildProcess, RunsWithTheEnvironmentChangesItIsGiven)
{
    setenv("VELSIDRA_TEST_KEPT", "kept", 1);
    setenv("VELSIDRA_TEST_UNSET", "there", 1);
    ChildSetup setup;
    setup.environment = {"VELSIDRA_TEST_SET=set", "VELSIDRA_TEST_UNSET"};
    ChildProcess child("/bin/sh",
                       {"-c",
                        "echo \"$VELSIDRA_TEST_KEPT ${VELSIDRA_TEST_SET-none} "
                        "${VELSIDRA_TEST_UNSET-none}\"; echo to-err >&2; exit 5"},
                       setup);
    EXPECT_EQ(child.wait(10.0), 5);
    EXPECT_EQ(child.out(), "kept set none\n");
    EXPECT_EQ(child.err(), "to-err\n");
}

TEST(ChildProcess, AProgramThatCannotBeRunIsNamedWithTheReason)
{
    try {
        ChildProcess child("/nonexistent/velsidra", {});
        ADD_FAILURE() << "started, pid " << child.pid();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "cannot run /nonexistent/velsidra: No such file or directory");
    }
}

// A child leading a process group of its own: whatever it started goes
// with it, however it is ended, and is gone by the time that returns. Each
// script starts `sleep 1000 &` first and prints its pid.
struct GroupCase {
    const char* what;
    const char* script;
    enum Ending { stop, exitFirst, everyChildNow } ending;
    const char* howItEnded;  // nullptr: not known (reaped by the handler's path)
};

TEST(ChildProcess, EndingAChildWithItsOwnGroupEndsAllItStarted)
{
    const GroupCase cases[] = {
        {"stopped while it runs", "exec sleep 60", GroupCase::stop,
         "was killed by signal SIGKILL (9)"},
        {"exited by itself first", "exit 3", GroupCase::exitFirst, "exited with status 3"},
        {"killed by a signal of its own first", "kill -SEGV $$", GroupCase::exitFirst,
         "was killed by signal SIGSEGV (11)"},
        {"ended by the signal handlers' way", "exec sleep 60", GroupCase::everyChildNow, nullptr},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.what);
        ChildSetup setup;
        setup.ownGroup = true;
        pid_t left = 0;
        {
            ChildProcess child("/bin/sh", {"-c", std::string("sleep 1000 & echo $!; ") + c.script},
                               setup);
            waitUntil(10.0, 10, [&] { return child.out().find('\n') != std::string::npos; });
            left = static_cast<pid_t>(std::atol(child.out().c_str()));
            ASSERT_GT(left, 0) << child.err();
            if (c.ending == GroupCase::exitFirst) {
                EXPECT_GE(child.wait(10.0), 0);
                // The group outlives its leader until it is ended.
                EXPECT_TRUE(processRunning(left));
            } else if (c.ending == GroupCase::stop) {
                child.stop();
            } else {
                endEveryChildNow();
            }
            if (c.howItEnded != nullptr) {
                EXPECT_EQ(child.howItEnded(), c.howItEnded);
            }
        }
        EXPECT_FALSE(processRunning(left)) << "pid " << left << " outlived its group's end";
        endProcess(left, SIGKILL, 0);
    }
}

// Takes every descriptor there is, then starts a child: exits with 3 and
// the reason on standard error when that fails, 0 when a child started.
[[noreturn]] void startWithNoDescriptorLeft()
{
    rlimit few{64, 64};
    setrlimit(RLIMIT_NOFILE, &few);
    while (dup(2) >= 0) {
    }
    try {
        ChildProcess child("/bin/true", {});
        std::fputs("started a child\n", stderr);
        std::_Exit(0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::_Exit(3);
    }
}

// With no descriptor free, /dev/null cannot be opened for the child's
// input: that is said, and no child is started.
TEST(ChildProcessDeathTest, NoDescriptorForDevNullIsNamed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startWithNoDescriptorLeft(), ::testing::ExitedWithCode(3),
                "cannot start /bin/true: cannot open /dev/null: Too many open files");
}

}  // namespace
