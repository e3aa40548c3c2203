// velsidra-desktop: a private X server, and a window manager on it, started
// and waited for as the C++ tests do (PrivateXServer, WindowManager), for
// programs that are not C++: the browser harness runs it.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <regex>
#include <string>

#include "child_process.h"
#include "shown.h"
#include "window_manager.h"
#include "xvfb.h"

namespace {

const char* const usage =
    "usage: velsidra-desktop [--window-manager] [--screen WIDTHxHEIGHT]\n"
    "\n"
    "Starts Xvfb with one 24-bit screen (1280x1024 unless given) on a display\n"
    "number it picks itself and, with --window-manager, openbox on it; once the\n"
    "server has told its number and openbox manages windows, prints the display's\n"
    "name (\":3\") and a newline on standard output. Ends both when its standard\n"
    "input ends or it gets SIGTERM, SIGINT or SIGHUP.\n"
    "\n"
    "  --window-manager       openbox too, ready once it has passed on a close\n"
    "                         request for a window of ours\n"
    "  --screen WIDTHxHEIGHT  the screen's size in pixels\n"
    "  --help                 print this text\n"
    "\n"
    "Exit status: 0 ended as asked; 1 the server or openbox did not start; 2 bad\n"
    "command line.\n";

// Does by hand what the destructors in main would do, since _exit skips them and the server and
// window manager would otherwise outlive this process. The three signals that ask for an end give
// status 0; SIGPIPE gives 128 plus its number, 141 on Linux.
void onSignal(int signal)
{
    endEveryChildNow();
    _exit(signal == SIGTERM || signal == SIGINT || signal == SIGHUP ? 0 : 128 + signal);
}

// Returns the status so that main can end with it in one statement. Only the message is escaped:
// the usage text needs its own line breaks.
int bad(const std::string& message)
{
    std::fprintf(stderr, "velsidra-desktop: %s\n%s", shown(message).c_str(), usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    bool windowManager = false;
    std::string screen = "1280x1024";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--window-manager") {
            windowManager = true;
        } else if (arg == "--screen" && i + 1 < argc) {
            screen = argv[++i];
            // The whole argument has to match: two numbers from 1 to 99999 without leading zeros,
            // so 0x600 and 800x600x8 are both refused. The depth is appended below and must not
            // come from here.
            if (!std::regex_match(screen, std::regex("[1-9][0-9]{0,4}x[1-9][0-9]{0,4}"))) {
                return bad("bad screen size '" + screen + "' (want WIDTHxHEIGHT)");
            }
        } else {
            return bad("unknown argument '" + arg + "'");
        }
    }

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Set before any child starts, so none is left behind by a signal that comes early. SIGPIPE is
    // included because its default action would end the process without the clean-up.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaction(signal, &action, nullptr);
    }

    try {
        PrivateXServer server((screen + "x24").c_str());
        // Declared after the server, so it is destroyed first, while the display it works on is
        // still up. An exception from its constructor still ends the server on the way to the
        // catch.
        std::unique_ptr<WindowManager> manager;
        if (windowManager) {
            manager = std::make_unique<WindowManager>(server.name());
        }
        std::printf("%s\n", server.name().c_str());
        // Standard output is fully buffered when it is a pipe, and the loop below blocks: without
        // the flush the program waiting for the name would not get it.
        std::fflush(stdout);
        // Until standard input ends (or a signal ends it all first).
        char buffer[256];
        ssize_t got = 0;
        // Whatever arrives is thrown away. A result of 0, the end of input, leaves the loop, as
        // does an error other than an interrupted read.
        while ((got = read(STDIN_FILENO, buffer, sizeof buffer)) > 0 ||
               (got < 0 && errno == EINTR)) {
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velsidra-desktop: %s\n", shown(e.what()).c_str());
        return 1;
    }
    return 0;
}
