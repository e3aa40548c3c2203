// velsidra_bench's command line, and what it runs with.
#ifndef VELSIDRA_BENCH_OPTIONS_H
#define VELSIDRA_BENCH_OPTIONS_H

#include <string>

struct BenchOptions {
    bool quick = false;
    int pairs = 9;
    int startPairs = 30;  // further pairs of starts alone: cheap, and noisy
    int presses = 1000;
    double idleSeconds = 3.0;
    int frames = 300;  // frames per round of the in-process frame cost
    std::string json = "bench.json";
    // The programs, from the build unless the command line says otherwise.
    std::string viewer;
    std::string floor;
    std::string probe;
    std::string frameCost;
    bool help = false;
};

extern const char* const benchUsage;

// Parses the command line with getopt_long. Throws std::runtime_error with
// a one-line reason naming the bad word.
BenchOptions parseBenchOptions(int argc, char** argv);

#endif
