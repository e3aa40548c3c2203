// What the kernel says about the processes running: which there are, and of
// each its parent, state, environment, CPU time and resident memory, read
// from /proc.
#ifndef VELSIDRA_PROCESS_PROCESS_PROBE_H
#define VELSIDRA_PROCESS_PROCESS_PROBE_H

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Every process id there is now (some may be gone by the time they are read).
inline std::vector<pid_t> processIds()
{
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return pids;
    }
    while (const dirent* entry = readdir(proc)) {
        pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        if (pid > 0) {
            pids.push_back(pid);
        }
    }
    closedir(proc);
    return pids;
}

// The fields of /proc/PID/stat after the command name, starting with the
// state letter; empty if the process is gone. The name is in parentheses and
// may hold spaces, so the fields are counted from its closing one.
inline std::string statFields(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    std::string::size_type close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? std::string()
                                                                  : line.substr(close + 2);
}

// The parent's process id; 0 if the process is gone.
inline pid_t parentPid(pid_t pid)
{
    std::string fields = statFields(pid);
    return fields.size() < 3 ? 0 : static_cast<pid_t>(std::stol(fields.substr(2)));
}

// True while `pid` is a live process (a zombie has ended already).
inline bool processRunning(pid_t pid)
{
    std::string fields = statFields(pid);
    return !fields.empty() && fields[0] != 'Z';
}

// True when `entry` ("NAME=value") is in the environment `pid` started
// with; false too when that is not ours to read, or the process is gone.
inline bool environmentHolds(pid_t pid, const std::string& entry)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ");
    std::string item;
    while (std::getline(file, item, '\0')) {
        if (item == entry) {
            return true;
        }
    }
    return false;
}

// True when `pid` is `ancestor` or was started by it, directly or not.
inline bool descendsFrom(pid_t pid, pid_t ancestor)
{
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        if (pid == ancestor) {
            return true;
        }
        pid = parentPid(pid);
    }
    return false;
}

// User plus system CPU seconds so far; -1 if the process is gone.
inline double cpuSeconds(pid_t pid)
{
    std::string after = statFields(pid);
    if (after.empty()) {
        return -1.0;
    }
    std::istringstream fields(after);
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The scheduler's run time of every thread still alive, in nanoseconds
// (/proc/PID/task/*/schedstat); -1 when the kernel keeps no schedstat or the
// process is gone.
inline double scheduledNs(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (tasks == nullptr) {
        return -1.0;
    }
    double total = 0.0;
    bool any = false;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream in(dir + "/" + entry->d_name + "/schedstat");
        unsigned long long runNs = 0;
        if (in >> runNs) {
            total += static_cast<double>(runNs);
            any = true;
        }
    }
    closedir(tasks);
    return any ? total : -1.0;
}

// A memory figure from /proc/PID/status ("VmRSS", "VmHWM" ...) in KiB; -1
// if the process is gone.
inline long statusKiB(pid_t pid, const std::string& name)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = name + ":";
    while (std::getline(file, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(key.size()));
        }
    }
    return -1;
}

// Resident set size in KiB; -1 if the process is gone.
inline long residentKiB(pid_t pid)
{
    return statusKiB(pid, "VmRSS");
}

#endif
