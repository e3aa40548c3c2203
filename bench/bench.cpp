// The benchmark driver: measures the viewer against the floor (the least any
// GLUT program can do in the same window) on one private Xvfb, runs
// alternated viewer, floor, viewer, floor ..., and prints one table and the
// same figures as JSON. `velsidra_bench --help` lists its options.
//
// measure.cpp runs the programs and gathers the figures; report.cpp judges
// and shows them.
#include <sched.h>

#include <cstdio>
#include <exception>
#include <thread>

#include "measure.h"
#include "options.h"
#include "report.h"
#include "shown.h"

namespace {

// The cores this process may run on (taskset, a container's cpuset), which
// are what the figures were measured with; not the machine's count.
unsigned usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    return std::thread::hardware_concurrency();
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        BenchOptions options = parseBenchOptions(argc, argv);
        if (options.help) {
            std::fputs(benchUsage, stdout);
            return 0;
        }
        Report report;
        report.date = utcNow();
        report.cores = usableCores();
        report.options = options;
        report.rows = figureRows(measureAll(options), options);
        printTable(report);
        writeJson(options.json, report);
        std::printf("\nJSON: %s\n", shown(options.json).c_str());
        return 0;
    } catch (const std::exception& e) {
        // What it repeats of the command line is shown escaped: one line.
        std::fprintf(stderr, "bench: %s\n", shown(e.what()).c_str());
        return 1;
    }
}
