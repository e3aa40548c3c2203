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
