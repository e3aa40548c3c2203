// Starting and ending the programs the harness runs: the viewer, Xvfb,
// velsidra-snap itself, valgrind, the benchmark's programs. Each child gets
// /dev/null for input, its standard output and error on pipes (or thrown
// away), and is ended when its owner goes: by the destructor, by the kernel
// if the owner dies, or by endEveryChildNow() from a signal handler.
#ifndef VELSIDRA_XDRIVE_CHILD_PROCESS_H
#define VELSIDRA_XDRIVE_CHILD_PROCESS_H

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct ChildSetup {
    // Changes to the environment the child inherits, in order: "NAME=value"
    // sets NAME, a bare "NAME" unsets it.
    std::vector<std::string> environment;
    // Standard output and error on pipes, read with out() and err(); when
    // false both go to /dev/null (for a child that might write more than
    // anyone reads).
    bool keepOutput = true;
    // A descriptor of ours the child gets as its descriptor 3, or -1.
    int passAsFd3 = -1;
    // How the child is ended: this signal, then SIGKILL if it is still there
    // after `endGraceMs`. The kernel sends the same signal if we die first.
    int endSignal = SIGKILL;
    int endGraceMs = 0;
};

// The setup for a child that talks to the X server `display`, or that must
// find no X server when `display` is empty (DISPLAY unset), whatever this
// process has: the harness never lets a child pick its display by accident.
ChildSetup onDisplay(const std::string& display, std::vector<std::string> environment = {});

class ChildProcess {
public:
    // Starts `path args...` (found on PATH when `path` has no slash). Throws
    // std::runtime_error naming what failed when the child cannot be set up
    // or `path` cannot be run.
    ChildProcess(const std::string& path, const std::vector<std::string>& args,
                 const ChildSetup& setup = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // -1 once the child has ended and been waited for.
    pid_t pid() const { return pid_; }
    bool running();
    // Waits up to `seconds`; returns the exit status, 128 + signal, or -1 on
    // timeout. Collects whatever the pipes still hold.
    int wait(double seconds);
    // Ends the child its setup's way, if it is still there; returns how it
    // ended (as wait does).
    int stop();
    // Ends the child at once with SIGKILL, if it is still there.
    void kill();
    // Everything read so far from standard output and error.
    const std::string& out();
    const std::string& err();

private:
    void drain(int timeoutMs);
    void ended(int rawStatus);
    pid_t pid_ = -1;
    int status_ = -1;
    int endSignal_ = SIGKILL;
    int endGraceMs_ = 0;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
};

// Sends `signal` to `pid`, waits up to `graceMs` for it to end, then sends
// SIGKILL, and waits for it; returns its raw wait status (-1 if it was not
// our child). Safe in a signal handler.
int endProcess(pid_t pid, int signal, int graceMs);

// Ends every ChildProcess still running, each its setup's way, newer ones
// first as long as none ended in between (so a viewer before its X server), without running their
// destructors: for signal handlers and other paths out that skip them. Safe in a signal handler.
void endEveryChildNow();

#endif
