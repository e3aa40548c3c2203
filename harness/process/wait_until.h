// Waiting, the one way the harness does it: look at a condition until it
// holds or the time is up, sleeping between looks (never a busy loop).
#ifndef VELSIDRA_PROCESS_WAIT_UNTIL_H
#define VELSIDRA_PROCESS_WAIT_UNTIL_H

#include <chrono>
#include <thread>

// Calls `holds` at once and then every `everyMs` milliseconds, until it
// returns true (then true) or `seconds` have passed (then false). A
// condition that has more to do on each look (pump events, drain a pipe)
// does it inside `holds`. Between looks it only reads the monotonic clock
// and sleeps (clock_gettime, nanosleep), so a signal handler may wait with
// it too.
template <typename Condition>
bool waitUntil(double seconds, int everyMs, Condition holds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(seconds));
    while (!holds()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
    }
    return true;
}

#endif
