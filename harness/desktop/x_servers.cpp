#include "x_servers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "input_file.h"
#include "wait_until.h"

namespace fs = std::filesystem;

XServerProgram xvnc(const char* geometry, int depth, const std::string& socket)
{
    return {
        "Xvnc",
        {"-geometry", geometry, "-depth", std::to_string(depth), "-rfbport", "-1", "-rfbunixpath",
         socket, "-rfbunixmode", "0600", "-SecurityTypes", "None", "-nolisten", "tcp", "-noreset"}};
}

namespace {

// Where weston writes its log, in its runtime folder.
const char* const logName = "weston.log";
const char* const listening = "xserver listening on display ";

// The display whose lock file names `pid`: weston takes Xwayland's display
// in its own name. For a weston whose log says it otherwise.
std::string displayLockedBy(pid_t pid)
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/tmp", error)) {
        const std::string file = entry.path().filename().string();
        const std::string::size_type end = file.size() - std::string("-lock").size();
        if (file.size() < 8 || file.compare(0, 2, ".X") != 0 ||
            file.compare(end, 5, "-lock") != 0 || file.find_first_not_of("0123456789", 2) != end) {
            continue;
        }
        // Anyone may put a FIFO in /tmp under such a name: read only a
        // regular file, opened without waiting.
        std::string text;
        std::string unreadable;
        if (!readInputFile(entry.path().string(), 64, text, unreadable)) {
            continue;
        }
        std::istringstream lock(text);
        long holder = 0;
        if (lock >> holder && holder == pid) {
            return ":" + file.substr(2, end - 2);
        }
    }
    return "";
}

}  // namespace

WestonXwayland::WestonXwayland(int width, int height, double seconds)
{
    // Every X server makes the folder of X sockets when it is missing;
    // weston binds Xwayland's sockets there itself, and does not.
    if (mkdir("/tmp/.X11-unix", 01777) == 0) {
        // The umask cuts the mode given to mkdir, so it is set again in full.
        chmod("/tmp/.X11-unix", 01777);
    } else if (errno != EEXIST) {
        throw std::runtime_error("cannot make /tmp/.X11-unix for Xwayland's socket");
    }
    std::string pattern = (fs::temp_directory_path() / "velsidra-weston-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> dir(pattern.begin(), pattern.end());
    dir.push_back('\0');
    if (mkdtemp(dir.data()) == nullptr) {
        throw std::runtime_error("cannot make a runtime folder for weston");
    }
    runtimeDir_ = dir.data();

    // No DISPLAY or WAYLAND_DISPLAY of ours: weston would take either as
    // the display to open its own window on.
    ChildSetup setup =
        onDisplay("", {"XDG_RUNTIME_DIR=" + runtimeDir_, "WAYLAND_DISPLAY", "WAYLAND_SOCKET"});
    setup.keepOutput = false;
    setup.ownGroup = true;
    setup.endSignal = SIGTERM;
    setup.endGraceMs = 5000;
    std::vector<std::string> args = {"--backend=headless-backend.so",
                                     "--xwayland",
                                     "--no-config",
                                     "--idle-time=0",
                                     "--socket=wayland-velsidra",
                                     "--width=" + std::to_string(width),
                                     "--height=" + std::to_string(height),
                                     "--log=" + runtimeDir_ + "/" + logName};
    try {
        process_ = std::make_unique<ChildProcess>("weston", args, setup);
    } catch (const std::exception& e) {
        // The destructor does not run when a constructor throws, so the folder has to go here.
        fs::remove_all(runtimeDir_);
        throw std::runtime_error(std::string(e.what()) + " (is weston installed?)");
    }
    waitUntil(seconds, 20, [&] {
        std::string said = log();
        std::string::size_type at = said.find(listening);
        if (at != std::string::npos) {
            std::string::size_type from = at + std::string(listening).size();
            std::string::size_type end = said.find('\n', from);
            // The log may be read while a line is half written: without its newline, ":1" could be
            // the start of ":12".
            if (end != std::string::npos) {
                name_ = said.substr(from, end - from);
            }
        } else if (said.find("xwayland") != std::string::npos) {
            // Empty until the lock file is found, which keeps the wait going.
            name_ = displayLockedBy(process_->pid());
        }
        return !name_.empty() || !process_->running();
    });
    if (name_.empty()) {
        // Read before stop(), which deletes the folder with the log in it.
        std::string said = log();
        std::string how = process_->howItEnded();
        stop();
        throw std::runtime_error("weston gave no Xwayland display (it " + how + "); its log:\n" +
                                 said);
    }
}

WestonXwayland::~WestonXwayland()
{
    stop();
}

void WestonXwayland::stop()
{
    if (process_) {
        process_->stop();
        process_.reset();
    }
    if (!runtimeDir_.empty()) {
        // The destructor comes through here, so a failed removal is ignored, not thrown.
        std::error_code ignored;
        fs::remove_all(runtimeDir_, ignored);
        runtimeDir_.clear();
    }
}

std::string WestonXwayland::log() const
{
    // While there is no log file yet this gives an empty string, and the constructor's wait looks
    // again.
    std::ifstream file(runtimeDir_ + "/" + logName);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
