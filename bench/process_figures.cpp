/*
 * Converts the raw readings of process_probe.h to milliseconds and MiB, where a negative reading
 * means there is no figure.
 */
#include "process_figures.h"

#include <cmath>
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
    double ns = scheduledNs(pid);
    // NaN instead of an exception lets the run go on: differences taken from it stay NaN.
    return ns < 0 ? std::nan("") : ns / 1e6;
}

double peakResidentMiB(pid_t pid)
{
    long kib = statusKiB(pid, "VmHWM");
    if (kib < 0) {
        throw std::runtime_error("no VmHWM for " + std::to_string(pid));
    }
    return static_cast<double>(kib) / 1024.0;
}
