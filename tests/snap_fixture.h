// What the velsidra-snap tests (snap_*_test.cpp, one program) share: the
// Snap fixture's scratch folder with its stand-in viewers, and the checks
// that nothing the tool started outlives it.
#ifndef VELSIDRA_TESTS_SNAP_FIXTURE_H
#define VELSIDRA_TESTS_SNAP_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "frame_probe.h"
#include "harness_paths.h"
#include "process_probe.h"
#include "scratch_folder.h"
#include "snap_run.h"

// Every name under `dir`, relative to it, at any depth.
inline std::set<std::string> listing(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::recursive_directory_iterator(dir)) {
        names.insert(entry.path().lexically_relative(dir).string());
    }
    return names;
}

// A scratch directory with stand-in viewers that fail in the ways a real
// one can: dying at start, or never opening a window. (Not in an unnamed
// namespace: the suite's cases are in several files of one program, and
// GoogleTest holds them all to the one fixture class.)
class Snap : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        script("dies", "echo viewer-on-fire >&2\nexit 7\n", 0755);
        // With a child of its own, which must not outlive it either.
        script("sleeps", "sleep 1000 &\necho still-thinking >&2\nexec sleep 60\n", 0755);
        script("plain", "exit 0\n", 0644);
        // More than a pipe holds on standard error, then an end of its own.
        script("noisy", "head -c 70000 /dev/zero | tr '\\0' x >&2\necho noisy-end >&2\nexit 3\n",
               0755);
        // Exactly as much as is kept of it: nothing is cut.
        script("brimful", "head -c 65536 /dev/zero | tr '\\0' y >&2\nexit 3\n", 0755);
        script("flood", "yes viewer-flood | head -n 23076923 >&2\necho last-words >&2\nexit 3\n",
               0755);
        // The real viewer, its first frame held back a second and a half,
        // its window mapped and undrawn meanwhile. (A sanitizer's viewer
        // takes the probe loaded before its runtime.)
        script("slow",
               std::string("export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:verify_asan_link_order=0\"\n") +
                   "LD_PRELOAD='" + VELSIDRA_FRAME_PROBE +
                   "' " VELSIDRA_PROBE_FIRST_DELAY_ENV "=1500 exec '" + VELSIDRA_VIEWER + "'\n",
               0755);
        // The real viewer, but the wrong status once Esc has ended it.
        script("wrapped", std::string("'") + VELSIDRA_VIEWER + "'\necho wrapper-done >&2\nexit 0\n",
               0755);
        std::filesystem::create_directory(dir / "outdir");
        before = listing(dir);
    }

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

    ScratchFolder scratch{"velsidra-snap-test.XXXXXX"};
    const std::filesystem::path& dir = scratch.path();
    std::set<std::string> before;
};

#endif
