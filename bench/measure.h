// The measuring half of the benchmark: runs the viewer and the floor, viewer,
// floor ... on one private Xvfb and gathers every figure of every run. What
// the figures mean and how they are shown is the report's business.
#ifndef VELSIDRA_BENCH_MEASURE_H
#define VELSIDRA_BENCH_MEASURE_H

#include <vector>

#include "options.h"

// What one full run of one program yields.
struct RunFigures {
    double startMs = 0;
    double idleCpuMs = 0;       // from /proc/PID/stat
    double idleSchedCpuMs = 0;  // from schedstat
    double idleFrames = 0;
    double burstCpuMs = 0;
    double burstSchedCpuMs = 0;
    double burstFrames = 0;
    double lastFrameLagMs = 0;  // last swap after the last press was sent
    double framesAfterLastPress = 0;
    double peakMiB = 0;
};
// One figure of a run, to pull the same column out of many runs.
using RunFigure = double RunFigures::*;

// One round of the in-process frame cost, in microseconds per frame.
struct FrameRound {
    double viewerUs = 0;
    double floorUs = 0;
    double viewerCpuUs = 0;
    double floorCpuUs = 0;
};

struct Measurements {
    // Full runs, paired: viewerRuns[i] ran just before floorRuns[i].
    std::vector<RunFigures> viewerRuns;
    std::vector<RunFigures> floorRuns;
    // Every start, paired likewise: the full runs' first, then the starts
    // measured alone.
    std::vector<double> viewerStartsMs;
    std::vector<double> floorStartsMs;
    std::vector<FrameRound> frameRounds;
};

// Runs everything the options ask for, saying on standard error how far it
// has got. Throws std::runtime_error when a run fails.
Measurements measureAll(const BenchOptions& options);

#endif
