// Runs the built velsidra-snap as a user would, and reads what it says.
#ifndef VELSIDRA_TESTS_SNAP_RUN_H
#define VELSIDRA_TESTS_SNAP_RUN_H

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness_paths.h"
#include "process_probe.h"

struct SnapRun {
    int status = -1;  // -1: still running after the wait
    std::string out;
    std::string err;
    // The process ids it reported with --verbose ("..., pid N").
    std::vector<pid_t> startedPids() const
    {
        std::vector<pid_t> pids;
        std::regex pid("started [^\n]*, pid ([0-9]+)");
        for (std::sregex_iterator it(err.begin(), err.end(), pid), end; it != end; ++it) {
            pids.push_back(static_cast<pid_t>(std::stol((*it)[1])));
        }
        return pids;
    }
};

// Makes this process the one that inherits whatever the tool's children
// leave behind when the tool ends, so leftovers can be found (see below).
inline void adoptOrphans()
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// Live processes whose parent is this one, other than `known`: after the
// tool has ended, anything it (or its children) left running, adopted
// through adoptOrphans(). They are ended (and ended ones waited for), so one
// failing test does not leak processes into the next.
inline std::vector<pid_t> adoptedLeftovers(const std::vector<pid_t>& known = {})
{
    std::vector<pid_t> found;
    for (pid_t pid : processIds()) {
        if (std::find(known.begin(), known.end(), pid) != known.end() ||
            parentPid(pid) != getpid()) {
            continue;
        }
        if (processRunning(pid)) {
            found.push_back(pid);
        }
        endProcess(pid, SIGKILL, 0);
    }
    return found;
}

// `display` empty runs it with DISPLAY unset.
inline SnapRun runSnap(const std::vector<std::string>& args, const std::string& display = "",
                       double seconds = 120.0)
{
    adoptOrphans();
    ChildProcess snap(VELSIDRA_SNAP, args, onDisplay(display));
    SnapRun run;
    run.status = snap.wait(seconds);
    run.out = snap.out();
    run.err = snap.err();
    return run;
}

#endif
