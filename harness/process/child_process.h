// Starting and ending the programs the harness runs: the viewer, Xvfb,
// velsidra-snap itself, valgrind, the benchmark's programs. Each child gets
// /dev/null for input, its standard output and error on pipes (or thrown
// away), and is ended when its owner goes: by the destructor, by the kernel
// if the owner dies, or by endEveryChildNow() from a signal handler. Every
// child of the harness is started here.
#ifndef VELSIDRA_PROCESS_CHILD_PROCESS_H
#define VELSIDRA_PROCESS_CHILD_PROCESS_H

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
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
    // With keepOutput, keep only the last this many bytes of each (0: all
    // of it), for a child that may write without end.
    std::size_t keepLast = 0;
    // A descriptor of ours the child gets as its descriptor 3, or -1.
    int passAsFd3 = -1;
    // How the child is ended: this signal, then SIGKILL if it is still there
    // after `endGraceMs`. The kernel sends the same signal if we die first.
    int endSignal = SIGKILL;
    int endGraceMs = 0;
    // The child leads a process group of its own, and ending it ends the
    // whole group, also once the child itself has exited: whatever it
    // started (a wrapper script's viewer, a `sleep &`) goes with it, unless
    // it left the group, and is waited for. For that this process becomes a
    // child subreaper (what the child leaves behind becomes ours). The
    // kernel's signal when we die reaches only the child itself.
    bool ownGroup = false;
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
    // Also reads what the child wrote meanwhile, so a child writing more
    // than a pipe holds is not held up while its owner waits.
    bool running();
    // Waits up to `seconds`; returns the exit status, 128 + signal, or -1 on
    // timeout. Collects whatever the pipes still hold.
    int wait(double seconds);
    // How the child ended, once it has: "exited with status 7", "was killed
    // by signal SIGSEGV (11)"; "is still running" before.
    std::string howItEnded();
    // Ends the child its setup's way, if it is still there (and the rest of
    // its group, with ownGroup); returns how it ended (as wait does).
    int stop();
    // Ends the child at once with SIGKILL, if it is still there.
    void kill();
    // Everything read so far from standard output and error (with
    // keepLast, the last that many bytes of it).
    const std::string& out();
    const std::string& err();
    // How many bytes the child has written to standard error so far, kept
    // or not.
    unsigned long long errBytes() const { return errBytes_; }

private:
    void drain(int timeoutMs);
    void keepTail(std::string& sink) const;
    void ended(int rawStatus);
    pid_t pid_ = -1;
    // With ownGroup: the group still to be ended, after the child has gone.
    pid_t group_ = 0;
    int status_ = -1;
    int signal_ = 0;  // the signal that ended it, 0 if it exited
    int endSignal_ = SIGKILL;
    int endGraceMs_ = 0;
    int outFd_ = -1;
    int errFd_ = -1;
    std::size_t keepLast_ = 0;
    unsigned long long errBytes_ = 0;
    std::string out_;
    std::string err_;
};

// Sends `signal` to `pid` (with `group`, to the process group it leads),
// waits up to `graceMs` for it to end, then sends SIGKILL (to the group
// too, whatever is left of it), and waits for it; returns its raw wait
// status (-1 if it was not our child). Safe in a signal handler.
int endProcess(pid_t pid, int signal, int graceMs, bool group = false);

// Ends every ChildProcess still running (and the groups of those with
// ownGroup), each its setup's way, newer ones first as long as none ended in
// between (so a viewer before its X server), without running their
// destructors: for signal handlers and other paths out that skip them. Safe
// in a signal handler.
void endEveryChildNow();

#endif
