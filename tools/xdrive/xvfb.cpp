#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

PrivateXServer::PrivateXServer(const char* screen) : PrivateXServer(screen, 10.0) {}

PrivateXServer::PrivateXServer(const char* screen, double timeoutSeconds)
{
    start(screen, timeoutSeconds);
}

void PrivateXServer::start(const char* screen, double timeoutSeconds)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // A test that crashes must not leave its server behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The write end must survive exec: Xvfb writes its display number there.
        dup2(fds[1], 3);
        // Without /dev/null (no descriptor left, say) the server must not
        // run on with the test's own streams; the child says why through
        // the display pipe instead of a number.
        int devnull = open("/dev/null", O_RDWR);
        if (devnull < 0) {
            std::string message =
                std::string("cannot open /dev/null: ") + std::strerror(errno) + "\n";
            ssize_t written = write(3, message.data(), message.size());
            (void)written;  // nowhere left to report a failed report
            _exit(127);
        }
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    char c = 0;
    int timeoutMs = static_cast<int>(timeoutSeconds * 1000.0);
    int ready = 0;
    while ((ready = poll(&pfd, 1, timeoutMs)) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    if (number.find_first_not_of("0123456789") != std::string::npos) {
        stop();
        throw std::runtime_error("Xvfb was not started: " + number);
    }
    if (number.empty()) {
        stop();
        if (ready == 0) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", timeoutSeconds);
            throw std::runtime_error(std::string("Xvfb did not report its display within ") +
                                     seconds + " seconds");
        }
        throw std::runtime_error("Xvfb did not start (is it installed?)");
    }
    name_ = ":" + number;
}

PrivateXServer::~PrivateXServer()
{
    stop();
}

void PrivateXServer::stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // A server stuck in its shutdown must not hang whoever stops it.
        int status = 0;
        int waitedMs = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (waitedMs >= 5000) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            waitedMs += 10;
        }
        pid_ = -1;
    }
}
