// X servers a person's desktop has besides Xvfb, each private to one test
// run: TigerVNC's Xvnc, and Xwayland inside weston's headless compositor
// (Xwayland as a Wayland desktop runs it, with the compositor's own window
// manager around its windows).
#ifndef VELSIDRA_DESKTOP_X_SERVERS_H
#define VELSIDRA_DESKTOP_X_SERVERS_H

#include <memory>
#include <string>

#include "child_process.h"
#include "xvfb.h"

// Xvnc with one screen of `geometry` ("1280x1024") at `depth` bits, for
// PrivateXServer. It takes VNC connections on no port, only on the Unix
// socket `socket`, open to its owner alone, in a folder the caller makes
// and removes (Xvnc from TigerVNC 1.15 refuses to start with no way in at
// all).
XServerProgram xvnc(const char* geometry, int depth, const std::string& socket);

class WestonXwayland {
public:
    // Starts weston with its headless backend and a `width` x `height`
    // output, in a runtime folder of its own, and waits until it says on
    // which display its Xwayland listens (Xwayland itself starts at the
    // first connection). Throws, with weston's log, when it has not within
    // `seconds` or has ended.
    WestonXwayland(int width, int height, double seconds = 10.0);
    ~WestonXwayland();
    WestonXwayland(const WestonXwayland&) = delete;
    WestonXwayland& operator=(const WestonXwayland&) = delete;

    const std::string& name() const { return name_; }  // e.g. ":3"

    // Ends weston and what it started (Xwayland, its shell's clients); also
    // done when it goes out of scope.
    void stop();

private:
    std::string log() const;
    std::string runtimeDir_;
    std::unique_ptr<ChildProcess> process_;
    std::string name_;
};

#endif
