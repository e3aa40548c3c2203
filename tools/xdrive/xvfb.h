// A private X server for one test process, so tests can run in parallel
// without sharing a screen, a pointer or a keyboard focus.
#ifndef VELSIDRA_XDRIVE_XVFB_H
#define VELSIDRA_XDRIVE_XVFB_H

#include <sys/types.h>

#include <string>

class PrivateXServer {
public:
    // Starts Xvfb with a 24-bit screen on a display number it picks itself.
    explicit PrivateXServer(const char* screen = "1280x1024x24");
    // The same, giving up (and throwing) when the server has not told its
    // display number within `timeoutSeconds`.
    PrivateXServer(const char* screen, double timeoutSeconds);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& name() const { return name_; }  // e.g. ":3"
    pid_t pid() const { return pid_; }

    // Ends the server now (also done by the destructor).
    void stop();

private:
    void start(const char* screen, double timeoutSeconds);
    pid_t pid_ = -1;
    std::string name_;
};

#endif
