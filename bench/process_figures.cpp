#include "process_figures.h"

#include <dirent.h>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>

#include "process_probe.h"

double statCpuMs(pid_t pid)
{
    double seconds = cpuSeconds(pid);
    if (seconds < 0) {
        throw std::runtime_error("cannot read /proc/" + std::to_string(pid) + "/stat");
    }
    return 1000.0 * seconds;
}

double schedCpuMs(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (tasks == nullptr) {
        return std::nan("");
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
            total += static_cast<double>(runNs) / 1e6;
            any = true;
        }
    }
    closedir(tasks);
    return any ? total : std::nan("");
}

double peakResidentMiB(pid_t pid)
{
    long kib = statusKiB(pid, "VmHWM");
    if (kib < 0) {
        throw std::runtime_error("no VmHWM for " + std::to_string(pid));
    }
    return static_cast<double>(kib) / 1024.0;
}
