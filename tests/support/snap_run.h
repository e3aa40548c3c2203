// Runs the built velsidra-snap as a user would, and reads what it says.
#ifndef VELSIDRA_TESTS_SNAP_RUN_H
#define VELSIDRA_TESTS_SNAP_RUN_H

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "viewer.h"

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

// `display` empty runs it with DISPLAY unset.
inline SnapRun runSnap(const std::vector<std::string>& args, const std::string& display = "",
                       double seconds = 120.0)
{
    ViewerProcess snap(VELSIDRA_SNAP, args, display);
    SnapRun run;
    run.status = snap.wait(seconds);
    run.out = snap.out();
    run.err = snap.err();
    return run;
}

// True while `pid` is a live process (a zombie has ended already).
inline bool processRunning(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    // The state follows the command name, which is in parentheses.
    std::string::size_type close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

#endif
