#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "wait_until.h"

namespace {

// The children still running, for endEveryChildNow(), which may run in a
// signal handler: a fixed table of lock-free slots, written before the
// child's pid is published in its slot. A child leading its own group keeps
// its slot after it has gone, until the rest of the group is ended.
struct LiveChild {
    std::atomic<pid_t> pid{0};
    int endSignal = SIGKILL;
    int endGraceMs = 0;
    bool group = false;
    std::atomic<bool> leaderGone{false};
};
LiveChild liveChildren[32];

void remember(pid_t pid, int endSignal, int endGraceMs, bool group)
{
    for (LiveChild& slot : liveChildren) {
        if (slot.pid.load() == 0) {
            slot.endSignal = endSignal;
            slot.endGraceMs = endGraceMs;
            slot.group = group;
            slot.leaderGone = false;
            pid_t empty = 0;
            if (slot.pid.compare_exchange_strong(empty, pid)) {
                return;
            }
        }
    }
    // A full table only means a signal handler could not end this one; its
    // owner's destructor and the parent-death signal still do.
}

LiveChild* slotOf(pid_t pid)
{
    for (LiveChild& slot : liveChildren) {
        if (slot.pid.load() == pid) {
            return &slot;
        }
    }
    return nullptr;
}

void forget(pid_t pid)
{
    for (LiveChild& slot : liveChildren) {
        pid_t expected = pid;
        if (slot.pid.compare_exchange_strong(expected, 0)) {
            return;
        }
    }
}

// The environment the child gets: ours with the setup's changes.
std::vector<std::string> childEnvironment(const std::vector<std::string>& changes)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    for (const std::string& change : changes) {
        std::string name = change.substr(0, change.find('='));
        std::vector<std::string> kept;
        for (const std::string& entry : entries) {
            if (entry.compare(0, name.size() + 1, name + "=") != 0) {
                kept.push_back(entry);
            }
        }
        if (change.find('=') != std::string::npos) {
            kept.push_back(change);
        }
        entries.swap(kept);
    }
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    // Not const: exec wants char*, which only the non-const data() gives.
    // cppcheck-suppress constVariableReference
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// What a child that could not exec tells its parent through the report pipe.
struct ChildFailure {
    int step;  // 0: giving it its descriptors, 1: exec
    int error;
};

[[noreturn]] void failInChild(int reportFd, int step)
{
    ChildFailure failure{step, errno};
    ssize_t ignored = write(reportFd, &failure, sizeof failure);
    static_cast<void>(ignored);
    _exit(127);
}

void closeIfOpen(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

int waitInterrupted(pid_t pid, int* status, int options)
{
    pid_t r = 0;
    do {
        r = waitpid(pid, status, options);
    } while (r < 0 && errno == EINTR);
    return r;
}

// Kills what is left of the process group `group` and waits until none of
// it is left (a second at most), reaping those that have come to us: as a
// subreaper we inherit what the group's leader left behind. Safe in a
// signal handler.
void endRestOfGroup(pid_t group)
{
    waitUntil(1.0, 10, [group] {
        ::kill(-group, SIGKILL);
        while (waitInterrupted(-group, nullptr, WNOHANG) > 0) {
        }
        return ::kill(-group, 0) != 0;
    });
}

}  // namespace

ChildSetup onDisplay(const std::string& display, std::vector<std::string> environment)
{
    ChildSetup setup;
    setup.environment.push_back(display.empty() ? "DISPLAY" : "DISPLAY=" + display);
    setup.environment.insert(setup.environment.end(), environment.begin(), environment.end());
    return setup;
}

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& args,
                           const ChildSetup& setup)
    : endSignal_(setup.endSignal), endGraceMs_(setup.endGraceMs), keepLast_(setup.keepLast)
{
    // Everything the child needs is made here, before the fork: between fork
    // and exec the child of a threaded process (llvmpipe's, in the GL
    // tests) may only make system calls.
    std::vector<std::string> argStrings = {path};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers(argStrings);
    std::vector<std::string> envStrings = childEnvironment(setup.environment);
    std::vector<char*> envp = pointers(envStrings);

    int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        throw std::runtime_error("cannot start " + path +
                                 ": cannot open /dev/null: " + std::strerror(errno));
    }
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int report[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* fd : {&devNull, &outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1], &report[0],
                        &report[1]}) {
            closeIfOpen(*fd);
        }
    };
    if ((setup.keepOutput && (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)) ||
        pipe2(report, O_CLOEXEC) != 0) {
        std::string reason = std::strerror(errno);
        closeAll();
        throw std::runtime_error("cannot start " + path + ": no pipe: " + reason);
    }
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        std::string reason = std::strerror(errno);
        closeAll();
        throw std::runtime_error("cannot start " + path + ": fork failed: " + reason);
    }
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, setup.endSignal);
        if (getppid() != parent) {
            _exit(127);  // the parent died before the line above
        }
        // Before exec, so the group exists by the time the parent hears the
        // exec succeeded and may end it.
        if (setup.ownGroup && setpgid(0, 0) != 0) {
            failInChild(report[1], 0);
        }
        int output = setup.keepOutput ? outPipe[1] : devNull;
        int errors = setup.keepOutput ? errPipe[1] : devNull;
        if (dup2(devNull, 0) < 0 || dup2(output, 1) < 0 || dup2(errors, 2) < 0) {
            failInChild(report[1], 0);
        }
        if (setup.passAsFd3 == 3) {
            if (fcntl(3, F_SETFD, 0) < 0) {
                failInChild(report[1], 0);
            }
        } else if (setup.passAsFd3 >= 0 && dup2(setup.passAsFd3, 3) < 0) {
            failInChild(report[1], 0);
        }
        execvpe(argv[0], argv.data(), envp.data());
        failInChild(report[1], 1);
    }
    closeIfOpen(devNull);
    closeIfOpen(outPipe[1]);
    closeIfOpen(errPipe[1]);
    closeIfOpen(report[1]);
    // Nothing comes through the report pipe when exec succeeds: it closes.
    ChildFailure failure{};
    ssize_t n = 0;
    do {
        n = read(report[0], &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    closeIfOpen(report[0]);
    if (n == static_cast<ssize_t>(sizeof failure)) {
        waitInterrupted(pid_, nullptr, 0);
        pid_ = -1;
        closeAll();
        throw std::runtime_error((failure.step == 0 ? "cannot give " + path + " its descriptors: "
                                                    : "cannot run " + path + ": ") +
                                 std::strerror(failure.error));
    }
    if (setup.ownGroup) {
        group_ = pid_;
        // So that what the child leaves behind when it goes becomes ours,
        // to be waited for when its group is ended.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    remember(pid_, endSignal_, endGraceMs_, setup.ownGroup);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    // A child that may write without end is read between other work, every
    // few milliseconds: a larger pipe keeps it from waiting on us meanwhile
    // (the most an unprivileged process may ask, or what the kernel gives).
    if (setup.keepLast > 0) {
        for (int fd : {outFd_, errFd_}) {
            if (fd >= 0) {
                fcntl(fd, F_SETPIPE_SZ, 1 << 20);
            }
        }
    }
    for (int fd : {outFd_, errFd_}) {
        if (fd >= 0) {
            fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    }
}

ChildProcess::~ChildProcess()
{
    stop();
    closeIfOpen(outFd_);
    closeIfOpen(errFd_);
}

void ChildProcess::ended(int rawStatus)
{
    LiveChild* slot = group_ > 0 ? slotOf(pid_) : nullptr;
    if (slot != nullptr) {
        slot->leaderGone = true;
    } else {
        forget(pid_);
    }
    pid_ = -1;
    if (rawStatus >= 0) {
        signal_ = WIFSIGNALED(rawStatus) ? WTERMSIG(rawStatus) : 0;
        status_ = signal_ != 0 ? 128 + signal_ : WEXITSTATUS(rawStatus);
    }
}

void ChildProcess::drain(int timeoutMs)
{
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    std::string* sinks[2] = {&out_, &err_};
    // A child that writes without end must not keep its owner here: at
    // most this much a call, then the owner looks at the time again.
    std::size_t budget = 4u << 20;
    while (budget > 0 && poll(fds, 2, timeoutMs) > 0) {
        bool any = false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                std::size_t got = static_cast<std::size_t>(n);
                sinks[i]->append(buffer, got);
                // Cut back only once twice the tail is held, so each byte
                // is moved a bounded number of times.
                if (keepLast_ > 0 && sinks[i]->size() > 2 * keepLast_) {
                    sinks[i]->erase(0, sinks[i]->size() - keepLast_);
                }
                if (i == 1) {
                    errBytes_ += got;
                }
                budget = got < budget ? budget - got : 0;
                any = true;
            } else if (n == 0) {
                fds[i].fd = -1;  // closed
            }
        }
        if (!any) {
            break;
        }
    }
}

void ChildProcess::keepTail(std::string& sink) const
{
    if (keepLast_ > 0 && sink.size() > keepLast_) {
        sink.erase(0, sink.size() - keepLast_);
    }
}

bool ChildProcess::running()
{
    if (pid_ <= 0) {
        return false;
    }
    drain(0);
    int status = 0;
    pid_t r = waitInterrupted(pid_, &status, WNOHANG);
    if (r == 0) {
        return true;
    }
    // r < 0: already waited for elsewhere (endEveryChildNow); how it ended
    // is not known.
    ended(r == pid_ ? status : -1);
    drain(0);
    return false;
}

int ChildProcess::wait(double seconds)
{
    bool over = waitUntil(seconds, 5, [this] {
        if (!running()) {
            return true;
        }
        drain(10);
        return false;
    });
    if (!over) {
        return -1;
    }
    drain(100);
    return status_;
}

std::string ChildProcess::howItEnded()
{
    if (running()) {
        return "is still running";
    }
    if (status_ < 0) {
        return "ended, how is not known";
    }
    if (signal_ == 0) {
        return "exited with status " + std::to_string(status_);
    }
    const char* name = sigabbrev_np(signal_);
    return "was killed by signal " + (name != nullptr ? "SIG" + std::string(name) + " (" : "(") +
           std::to_string(signal_) + ")";
}

int ChildProcess::stop()
{
    if (running()) {
        int raw = endProcess(pid_, endSignal_, endGraceMs_, group_ > 0);
        if (raw < 0) {
            status_ = 128 + endSignal_;
            signal_ = endSignal_;
        }
        ended(raw);
    }
    if (group_ > 0) {
        // What the child started and left behind when it went.
        endRestOfGroup(group_);
        forget(group_);
        group_ = 0;
    }
    return status_;
}

void ChildProcess::kill()
{
    endGraceMs_ = 0;
    endSignal_ = SIGKILL;
    stop();
}

const std::string& ChildProcess::out()
{
    drain(0);
    keepTail(out_);
    return out_;
}

const std::string& ChildProcess::err()
{
    drain(0);
    keepTail(err_);
    return err_;
}

int endProcess(pid_t pid, int signal, int graceMs, bool group)
{
    if (pid <= 0) {
        return -1;
    }
    pid_t target = group ? -pid : pid;
    ::kill(target, signal);
    int status = 0;
    pid_t r = 0;
    bool ended = waitUntil(graceMs / 1000.0, 10, [&] {
        r = waitInterrupted(pid, &status, WNOHANG);
        return r == pid || r < 0;
    });
    if (!ended) {
        ::kill(target, SIGKILL);
        r = waitInterrupted(pid, &status, 0);
    }
    // The group outlives its leader as long as one of it is left.
    if (group) {
        endRestOfGroup(pid);
    }
    return r == pid ? status : -1;
}

void endEveryChildNow()
{
    for (int i = static_cast<int>(sizeof liveChildren / sizeof liveChildren[0]) - 1; i >= 0; --i) {
        LiveChild& slot = liveChildren[i];
        pid_t pid = slot.pid.exchange(0);
        if (pid > 0 && slot.group && slot.leaderGone) {
            endRestOfGroup(pid);
        } else if (pid > 0) {
            endProcess(pid, slot.endSignal, slot.endGraceMs, slot.group);
        }
    }
}
