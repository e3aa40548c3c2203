// A private X server for one test or tool run, so runs can go in parallel
// without sharing a screen, a pointer or a keyboard focus: Xvfb, or another
// server that, like Xvfb, tells its display number on a descriptor it is
// given (-displayfd: Xvnc does).
#ifndef VELSIDRA_X_XVFB_H
#define VELSIDRA_X_XVFB_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

// An X server program and its arguments, but for "-displayfd 3", which the
// server is given first.
struct XServerProgram {
    std::string path;
    std::vector<std::string> args;
};

class PrivateXServer {
public:
    // Starts `program` and waits, as below, for it to tell its number.
    explicit PrivateXServer(const XServerProgram& program, double timeoutSeconds = 10.0);
    // Starts Xvfb with a 24-bit screen on a display number it picks itself,
    // giving up (and throwing) when the server has not told its number
    // within `timeoutSeconds`. `extraArgs` go to Xvfb as they are (e.g.
    // "-extension", "XTEST" to run without it).
    explicit PrivateXServer(const char* screen = "1280x1024x24", double timeoutSeconds = 10.0,
                            const std::vector<std::string>& extraArgs = {});
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& name() const { return name_; }  // e.g. ":3"
    pid_t pid() const { return process_ ? process_->pid() : -1; }

    // Ends the server now (also done when it goes out of scope); waits for
    // it, whoever else ended it.
    void stop();

private:
    std::unique_ptr<ChildProcess> process_;
    std::string name_;
};

#endif
