// The page the swap probe shares with the benchmark driver: the probe writes
// it inside the measured process, the driver reads it from outside, so the
// frames can be counted without a system call per frame.
#ifndef VELSIDRA_BENCH_PROBE_PAGE_H
#define VELSIDRA_BENCH_PROBE_PAGE_H

#include <atomic>
#include <cstdint>

// Names the file holding the page; the probe does nothing without it.
#define VELSIDRA_PROBE_ENV "VELSIDRA_PROBE_PAGE"
// When set, the probe ends the process once its first frame is on screen.
#define VELSIDRA_PROBE_EXIT_ENV "VELSIDRA_PROBE_EXIT"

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

#endif
