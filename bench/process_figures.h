// What the kernel says a measured process has used, in the benchmark's
// units, read from /proc.
#ifndef VELSIDRA_BENCH_PROCESS_FIGURES_H
#define VELSIDRA_BENCH_PROCESS_FIGURES_H

#include <sys/types.h>

// CPU time of the whole process (all its threads, llvmpipe's included), as
// utime + stime of /proc/PID/stat, in milliseconds. Its grain is one clock
// tick (10 ms with the usual USER_HZ of 100). Throws once the process is gone.
double statCpuMs(pid_t pid);

// The same CPU time to the nanosecond: the scheduler's run time of every
// thread (/proc/PID/task/*/schedstat). Threads that have ended are missing,
// which is why it is only read across spans where llvmpipe's pool stays up.
// NaN when the kernel keeps no schedstat.
double schedCpuMs(pid_t pid);

// Peak resident set (VmHWM) in MiB. Throws once the process is gone.
double peakResidentMiB(pid_t pid);

#endif
