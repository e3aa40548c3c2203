// How a program talks to the frame probe, the library preloaded into a GL
// program (LD_PRELOAD) that wraps glXSwapBuffers. Each of its jobs is asked
// for through the environment of the probed program, and it does nothing
// that is not asked for, so a probed program pays only for what is read:
//
//   VELSIDRA_PROBE_PAGE=FILE  counts and times the swaps on a page mapped
//                             from FILE (one ProbePage, below), which the
//                             reader maps too: no system call per frame.
//   VELSIDRA_FRAME_LOG=FILE   appends one line per swap, before it, with the
//                             GL viewport in force and the drawable's size
//                             on the X server: "X Y WIDTH HEIGHT DW DH\n",
//                             each line in one write.
//   VELSIDRA_PROBE_EXIT=1     ends the process (status 0) once its first
//                             frame is on the X server, for profiling
//                             start-up alone (perf, callgrind).
//   VELSIDRA_PROBE_FIRST_DELAY_MS=N
//                             holds the first swap back N milliseconds: a
//                             program slow to show its first picture, its
//                             window mapped and undrawn meanwhile.
#ifndef VELSIDRA_FRAME_PROBE_H
#define VELSIDRA_FRAME_PROBE_H

#include <time.h>

#include <atomic>
#include <cstdint>

#define VELSIDRA_PROBE_PAGE_ENV "VELSIDRA_PROBE_PAGE"
#define VELSIDRA_FRAME_LOG_ENV "VELSIDRA_FRAME_LOG"
#define VELSIDRA_PROBE_EXIT_ENV "VELSIDRA_PROBE_EXIT"
#define VELSIDRA_PROBE_FIRST_DELAY_ENV "VELSIDRA_PROBE_FIRST_DELAY_MS"

// Written by the probe inside the probed process, read from outside.
struct ProbePage {
    // Completed buffer swaps so far.
    std::atomic<std::uint64_t> swaps;
    // CLOCK_MONOTONIC (ns) once the first swap reached the X server.
    std::atomic<std::uint64_t> firstSwapNs;
    // CLOCK_MONOTONIC (ns) after the latest swap returned.
    std::atomic<std::uint64_t> lastSwapNs;
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the page is shared between processes");

// The clock of the page's times, for the reader to compare them with its
// own: CLOCK_MONOTONIC in nanoseconds.
inline std::uint64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

#endif
