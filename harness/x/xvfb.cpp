/*
 * Starts an X server as a child process and learns from it which display it got. The server writes
 * the number into a pipe, and the constructor reads it back and builds name_ from it. When no
 * number comes, the constructor stops the child and throws.
 */
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

// -noreset keeps the server from resetting when its last client leaves.
XServerProgram xvfb(const char* screen, const std::vector<std::string>& extraArgs)
{
    XServerProgram program{"Xvfb", {"-screen", "0", screen, "-nolisten", "tcp", "-noreset"}};
    program.args.insert(program.args.end(), extraArgs.begin(), extraArgs.end());
    return program;
}

}  // namespace

PrivateXServer::PrivateXServer(const char* screen, double timeoutSeconds,
                               const std::vector<std::string>& extraArgs)
    : PrivateXServer(xvfb(screen, extraArgs), timeoutSeconds)
{
}

PrivateXServer::PrivateXServer(const XServerProgram& program, double timeoutSeconds)
{
    const std::string& path = program.path;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for " + path + "'s display number");
    }
    ChildSetup setup;
    // The server writes its display number to descriptor 3.
    setup.passAsFd3 = fds[1];
    // Its messages would fill a pipe nobody reads.
    setup.keepOutput = false;
    // SIGTERM lets it remove its socket and lock file; one stuck in its
    // shutdown must not hang whoever stops it.
    setup.endSignal = SIGTERM;
    setup.endGraceMs = 5000;
    std::vector<std::string> args = {"-displayfd", "3"};
    args.insert(args.end(), program.args.begin(), program.args.end());
    try {
        process_ = std::make_unique<ChildProcess>(path, args, setup);
    } catch (const std::exception& e) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error(std::string(e.what()) + " (is " + path + " installed?)");
    }
    // With the parent's copy of the write end closed, a server that dies ends the pipe and read
    // returns 0, instead of poll waiting out the timeout.
    close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    char c = 0;
    int timeoutMs = static_cast<int>(timeoutSeconds * 1000.0);
    int ready = 0;
    // The timeout applies to each byte, not to the whole number. For "99" and a newline, number
    // ends as 99 and name_ becomes ":99".
    while ((ready = poll(&pfd, 1, timeoutMs)) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        // A constructor that throws gets no call of its own destructor, so the child is stopped
        // here.
        stop();
        if (ready == 0) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", timeoutSeconds);
            throw std::runtime_error(path + " did not report its display within " + seconds +
                                     " seconds");
        }
        throw std::runtime_error(path + " did not start");
    }
    name_ = ":" + number;
}

void PrivateXServer::stop()
{
    if (process_) {
        process_->stop();
    }
}
