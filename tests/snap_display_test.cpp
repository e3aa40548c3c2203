// velsidra-snap on a display it is given: left running, a person's own
// viewer there left untouched, displays that cannot serve named for what
// they lack, and displays that name no window's owner or give no focus.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

// After gtest's headers, which Xlib's macros (None, Bool) would break.
#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "harness_paths.h"
#include "picture.h"
#include "png_file.h"
#include "process_probe.h"
#include "snap_fixture.h"
#include "snap_run.h"
#include "viewer_window.h"
#include "wait_until.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

TEST_F(Snap, UsesTheDisplayItIsGivenAndLeavesItRunning)
{
    PrivateXServer server;
    // Run from the scratch directory to see where the picture goes by default.
    SnapRun run;
    {
        adoptOrphans();
        ChildProcess snap("/bin/sh",
                          {"-c", "cd \"$0\" && exec \"$@\"", dir.string(), VELSIDRA_SNAP,
                           "--verbose", "--keys", "w"},
                          onDisplay(server.name()));
        run.status = snap.wait(120.0);
        run.err = snap.err();
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("using DISPLAY " + server.name()), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("started Xvfb"), std::string::npos) << run.err;
    expectAllEnded(run, {server.pid()});
    EXPECT_TRUE(processRunning(server.pid()));
    ViewerWindow look(server.name());
    EXPECT_EQ(findWindow(look.display(), "Velsidra"), 0u) << "the viewer's window is still there";

    Picture outlines;
    std::string error;
    ASSERT_TRUE(readPng((dir / "velsidra.png").string(), outlines, error)) << error;
    EXPECT_EQ(outlines.width, 360);
    EXPECT_EQ(outlines.height, 360);
    // Outlines only: lit, but far less than two filled solids.
    EXPECT_GT(litPixels(outlines), 500);
    EXPECT_LT(litPixels(outlines), 360 * 360 / 20);
}

// A person's own viewer is already open on the display snap is given, in
// wireframe. Snap must take its picture of the viewer it starts, even one
// slow to draw whose undrawn window still shows the other beneath it, and
// leave the other one as it was: running, showing what it showed.
TEST_F(Snap, WithADisplayItTouchesOnlyTheViewerItStarted)
{
    PrivateXServer server;
    ChildProcess theirs(VELSIDRA_VIEWER, {}, onDisplay(server.name()));
    ViewerWindow look(server.name());
    ASSERT_TRUE(look.waitForFirstFrame(theirs, "Velsidra", 20.0)) << theirs.err();
    const Picture start = look.settledPicture();
    ASSERT_TRUE(look.takeFocus(5.0));
    ASSERT_TRUE(look.pressKey("w"));
    look.waitForChange(start, 5.0, &theirs);
    const Picture theirPicture = look.settledPicture();
    ASSERT_NE(theirPicture, start) << "their viewer did not take the key";

    // The slow viewer: its first frame held back a second and a half.
    struct Case {
        const char* keys;
        const char* viewer;  // in the scratch folder; nullptr: the real one
    };
    for (const Case& c :
         {Case{"", nullptr}, Case{"Up Up Left", nullptr}, Case{"", "slow"}, Case{"Left", "slow"}}) {
        const std::string keys = c.keys;
        SCOPED_TRACE("keys '" + keys + "', viewer " + (c.viewer ? c.viewer : "the real one"));
        std::vector<std::string> keyArgs;
        if (!keys.empty()) {
            keyArgs = {"--keys", keys};
        }
        std::vector<std::string> args = {"--out", (dir / "x.png").string()};
        args.insert(args.end(), keyArgs.begin(), keyArgs.end());
        if (c.viewer != nullptr) {
            args.insert(args.end(), {"--viewer", (dir / c.viewer).string()});
        }
        SnapRun run = runSnap(args, server.name());
        ASSERT_EQ(run.status, 0) << run.err;
        expectAllEnded(run, {server.pid(), theirs.pid()});
        ASSERT_TRUE(theirs.running()) << "their viewer ended: " << theirs.err();
        // Uncovered again, it redraws what it showed before.
        Picture now = look.settledPicture();
        waitUntil(5.0, 20, [&] {
            if (now == theirPicture) {
                return true;
            }
            now = look.picture();
            return false;
        });
        EXPECT_EQ(differingPixels(now, theirPicture), 0) << "their viewer's picture changed";

        // The same keys on snap's own private server give the same picture.
        std::vector<std::string> aloneArgs = {"--out", (dir / "alone.png").string()};
        aloneArgs.insert(aloneArgs.end(), keyArgs.begin(), keyArgs.end());
        SnapRun alone = runSnap(aloneArgs);
        ASSERT_EQ(alone.status, 0) << alone.err;
        Picture snapped;
        Picture expected;
        std::string error;
        ASSERT_TRUE(readPng((dir / "x.png").string(), snapped, error)) << error;
        ASSERT_TRUE(readPng((dir / "alone.png").string(), expected, error)) << error;
        ASSERT_FALSE(allBlack(snapped));
        EXPECT_EQ(differingPixels(snapped, expected), 0)
            << "not the view of the viewer snap started";
        EXPECT_GT(differingPixels(snapped, theirPicture), 0) << "their viewer's picture taken";
        fs::remove(dir / "x.png");
        fs::remove(dir / "alone.png");
    }
    EXPECT_TRUE(theirs.running());
}

// What a client of the test's own does once the viewer's window has the
// keyboard focus.
enum class Meanwhile {
    nothing,
    serverStopped,          // stops the X server (SIGSTOP) first: it never answers
    focusToItsWindow,       // gives the focus to a window of its own
    focusFollowingPointer,  // the focus to follow the pointer, put over the viewer
};

// Displays the viewer cannot be used on, said at once for what they are,
// and their neighbours it can be used on.
struct DisplayCase {
    const char* what;
    const char* screen;  // the Xvfb screen; nullptr: a display that is not there
    std::vector<std::string> serverArgs;
    std::vector<std::string> args;
    std::vector<std::string> said;  // each appears in standard error
    int status;                     // 0: the picture written, not black
    bool startsViewer;
    Meanwhile meanwhile = Meanwhile::nothing;
    double within = 5.0;  // the run ends this soon, not after a timeout's wait
};

// Runs snap with `args` on `display`, a window of the test's own mapped
// there, and does what `meanwhile` says; `keysThere` counts the key presses
// that reached that window.
SnapRun runSnapMeanwhile(const std::vector<std::string>& args, const std::string& display,
                         pid_t server, Meanwhile meanwhile, int& keysThere)
{
    if (meanwhile == Meanwhile::nothing) {
        return runSnap(args, display);
    }
    if (meanwhile == Meanwhile::serverStopped) {
        if (server <= 0) {
            ADD_FAILURE() << "no X server of the test's own to stop";
            return {};
        }
        kill(server, SIGSTOP);
        SnapRun run = runSnap(args, display);
        kill(server, SIGCONT);
        return run;
    }
    Display* own = XOpenDisplay(display.c_str());
    EXPECT_NE(own, nullptr);
    if (own == nullptr) {
        return {};
    }
    Window root = DefaultRootWindow(own);
    Window mine = XCreateSimpleWindow(own, root, 800, 600, 100, 100, 0, 0, 0);
    XSelectInput(own, mine, KeyPressMask | StructureNotifyMask);
    XMapWindow(own, mine);
    XEvent event;
    do {
        XWindowEvent(own, mine, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    adoptOrphans();
    ChildProcess snap(VELSIDRA_SNAP, args, onDisplay(display));
    waitUntil(30.0, 5, [&] {
        return snap.err().find("has the keyboard focus") != std::string::npos || !snap.running();
    });
    if (meanwhile == Meanwhile::focusToItsWindow) {
        XSetInputFocus(own, mine, RevertToParent, CurrentTime);
    } else {
        XWarpPointer(own, None, root, 0, 0, 0, 0, 100, 200);
        XSetInputFocus(own, PointerRoot, RevertToPointerRoot, CurrentTime);
    }
    XSync(own, False);
    SnapRun run;
    run.status = snap.wait(120.0);
    run.err = snap.err();
    keysThere = 0;
    while (XCheckWindowEvent(own, mine, KeyPressMask, &event) != 0) {
        ++keysThere;
    }
    XCloseDisplay(own);
    return run;
}

TEST_F(Snap, ADisplayThatCannotServeIsNamedForWhatItLacks)
{
    const DisplayCase cases[] = {
        {"a display that cannot be opened",
         nullptr,
         {},
         {},
         {"cannot open display :65000"},
         3,
         false},
        {"no XTEST",
         "1280x1024x24",
         {"-extension", "XTEST"},
         {},
         {"has no XTEST extension", "Esc"},
         3,
         false},
        {"a screen smaller than the window",
         "300x200x24",
         {},
         {},
         {"window, 360x360 at (10, 60), does not fit on the X screen of", "(300x200)"},
         3,
         true},
        // Without Damage to tell when the viewer has drawn, its first
        // picture other than black counts: not the black of its undrawn
        // window.
        {"a display without Damage, its viewer slow to draw",
         "1280x1024x24",
         {"-extension", "DAMAGE"},
         {"--viewer", "@slow", "--keys", "Left"},
         {"wrote "},
         0,
         true},
        // Each key goes to the viewer's window and nowhere else: once the
        // focus is elsewhere, no key is sent.
        {"the focus taken by another window among the keys",
         "1280x1024x24",
         {},
         {"--keys", "R R R R R R"},
         {"velsidra-snap: the display gives the viewer's window no keyboard focus\n"},
         5,
         true,
         Meanwhile::focusToItsWindow},
        {"the focus following the pointer, over the viewer's window",
         "1280x1024x24",
         {},
         {"--keys", "R R R"},
         {"wrote "},
         0,
         true,
         Meanwhile::focusFollowingPointer},
        // Whatever blocks, the whole run is bounded: 8 timeouts and 10
        // seconds, and each key's share.
        {"a display that never answers",
         "1280x1024x24",
         {},
         {"--timeout", "0.125"},
         {"velsidra-snap: gave up: the whole run took more than 11 seconds\n"},
         3,
         false,
         Meanwhile::serverStopped,
         14.0},
        {"--size larger than the screen",
         "640x480x24",
         {},
         {"--size", "800x300"},
         {"--size 800x300 is larger than the X screen of", "(640x480)"},
         2,
         false},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<PrivateXServer> server;
        if (c.screen != nullptr) {
            server = std::make_unique<PrivateXServer>(c.screen, 10.0, c.serverArgs);
        }
        std::vector<std::string> args = {"--verbose", "--out", (dir / "x.png").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto start = std::chrono::steady_clock::now();
        int keysThere = 0;
        SnapRun run = runSnapMeanwhile(inDir(args), server ? server->name() : ":65000",
                                       server ? server->pid() : 0, c.meanwhile, keysThere);
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.status, c.status) << run.err;
        for (const std::string& words : c.said) {
            EXPECT_NE(run.err.find(words), std::string::npos) << "no '" << words << "' in\n"
                                                              << run.err;
        }
        EXPECT_EQ(run.err.find("started viewer") != std::string::npos, c.startsViewer) << run.err;
        EXPECT_EQ(keysThere, 0) << "keys reached another window\n" << run.err;
        if (c.status == 0) {
            Picture written;
            std::string error;
            EXPECT_TRUE(readPng((dir / "x.png").string(), written, error)) << error;
            EXPECT_EQ(written.width, 360);
            EXPECT_FALSE(allBlack(written));
            fs::remove(dir / "x.png");
        } else {
            EXPECT_LT(took, c.within) << run.err;
        }
        std::vector<pid_t> known;
        if (server) {
            known.push_back(server->pid());
        }
        expectAllEnded(run, known);
        EXPECT_EQ(listing(dir), before);
    }
}

// An Xauthority file granting `cookie` on the given display numbers,
// whatever the host (FamilyWild), as xauth writes it.
void writeXauthority(const fs::path& file, const std::vector<int>& numbers,
                     const std::string& cookie)
{
    std::ofstream out(file, std::ios::binary);
    auto field = [&](const std::string& text) {
        out.put(static_cast<char>(text.size() >> 8)).put(static_cast<char>(text.size() & 0xff));
        out << text;
    };
    for (int number : numbers) {
        out.put('\xff').put('\xff');
        field("");
        field(std::to_string(number));
        field("MIT-MAGIC-COOKIE-1");
        field(cookie);
    }
}

// A forwarding proxy, as ssh -X is one: a TCP port on 127.0.0.1 whose
// connections it carries to an X server's local socket, so the server sees
// this process, not the client, at the other end.
class ForwardedDisplay {
public:
    explicit ForwardedDisplay(int serverNumber)
        : socketPath_("/tmp/.X11-unix/X" + std::to_string(serverNumber))
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        for (number_ = 150; number_ < 400; ++number_) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(6000 + number_));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                break;
            }
        }
        listen(listener_, 16);
        if (pipe2(stop_, O_CLOEXEC) != 0) {
            stop_[0] = stop_[1] = -1;
        }
        thread_ = std::thread([this] { carry(); });
    }
    ~ForwardedDisplay()
    {
        ssize_t ignored = write(stop_[1], "x", 1);
        (void)ignored;
        thread_.join();
        for (int fd : {listener_, stop_[0], stop_[1]}) {
            close(fd);
        }
    }
    ForwardedDisplay(const ForwardedDisplay&) = delete;
    ForwardedDisplay& operator=(const ForwardedDisplay&) = delete;
    int number() const { return number_; }

private:
    void carry()
    {
        std::vector<std::pair<int, int>> pairs;  // each client with its server end
        for (;;) {
            std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const auto& p : pairs) {
                fds.push_back({p.first, POLLIN, 0});
                fds.push_back({p.second, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), -1) < 0 || fds[0].revents != 0) {
                break;
            }
            // Only the pairs polled above are looked at; one accepted now
            // waits for the next round.
            std::size_t polled = pairs.size();
            if ((fds[1].revents & POLLIN) != 0) {
                int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
                if (client >= 0 && server >= 0 &&
                    connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    pairs.emplace_back(client, server);
                } else {
                    for (int end : {client, server}) {
                        if (end >= 0) {
                            close(end);
                        }
                    }
                }
            }
            std::vector<std::pair<int, int>> kept(pairs.begin() + static_cast<long>(polled),
                                                  pairs.end());
            for (std::size_t i = 0; i < polled; ++i) {
                bool open = true;
                for (int side = 0; side < 2 && open; ++side) {
                    const pollfd& f = fds[2 + 2 * i + side];
                    if (f.revents == 0) {
                        continue;
                    }
                    char buffer[65536];
                    ssize_t n = read(f.fd, buffer, sizeof buffer);
                    int to = side == 0 ? pairs[i].second : pairs[i].first;
                    open = n > 0 && write(to, buffer, static_cast<std::size_t>(n)) == n;
                }
                if (open) {
                    kept.push_back(pairs[i]);
                } else {
                    close(pairs[i].first);
                    close(pairs[i].second);
                }
            }
            pairs.swap(kept);
        }
        for (const auto& p : pairs) {
            close(p.first);
            close(p.second);
        }
    }
    std::string socketPath_;
    int listener_ = -1;
    int number_ = 0;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

// Where the display cannot say which process made a window: snap takes its
// viewer's window when it is the one new one, and stops, touching nothing,
// when a second appears. On a TCP display with a cookie (X-Resource names
// no process) and one forwarded through a proxy (it names the proxy).
struct OwnerlessCase {
    const char* what;
    const char* viewer;  // a script; VIEWER is the real viewer
    const char* keys;
    bool theirsAppears;  // a person's own viewer opens on the display meanwhile
    int status;
    const char* said;  // in standard error
};

TEST_F(Snap, WhereTheDisplayNamesNoOwnerItTakesTheOneNewWindowOrSaysWhy)
{
    const std::string cookie = "0123456789abcdef";
    fs::path serverAuth = dir / "server.auth";
    // The server's own number is known only once it runs: its file is
    // written for every number it may pick.
    std::vector<int> numbers(150);
    std::iota(numbers.begin(), numbers.end(), 0);
    writeXauthority(serverAuth, numbers, cookie);
    PrivateXServer server("1280x1024x24", 10.0, {"-listen", "tcp", "-auth", serverAuth.string()});
    ForwardedDisplay forwarded(std::stoi(server.name().substr(1)));
    fs::path auth = dir / "client.auth";
    writeXauthority(auth, {std::stoi(server.name().substr(1)), forwarded.number()}, cookie);
    const std::string tcp = "127.0.0.1" + server.name();
    const std::string proxied = "127.0.0.1:" + std::to_string(forwarded.number());
    std::vector<std::string> withAuth = {"XAUTHORITY=" + auth.string()};
    // This test's own connections and their viewer need the cookie too.
    struct Cookie {
        explicit Cookie(const fs::path& file) { setenv("XAUTHORITY", file.c_str(), 1); }
        ~Cookie() { unsetenv("XAUTHORITY"); }
    } cookieForThisTest(auth);
    fs::path reference = dir / "alone.png";
    ASSERT_EQ(runSnap({"--out", reference.string(), "--keys", "Left Up"}).status, 0);
    Picture expected;
    std::string error;
    ASSERT_TRUE(readPng(reference.string(), expected, error)) << error;

    const OwnerlessCase cases[] = {
        {"the viewer alone", "exec \"$VIEWER\"\n", "Left Up", false, 0, "wrote "},
        {"two viewer windows at once", "\"$VIEWER\" &\nexec \"$VIEWER\"\n", "Left", false, 5,
         "this display does not say which process made a window: a forwarded display?"},
        {"a person's own viewer opens among the keys", "exec \"$VIEWER\"\n", "R R R R R R Left",
         true, 5, "this display does not say which process made a window: a forwarded display?"},
    };
    for (const std::string& display : {tcp, proxied}) {
        SCOPED_TRACE(display);
        // (Through the proxy, a thread of this test, the server names this
        // test as the maker of this test's own resources: there only snap's
        // verbose line below shows it.)
        if (display == tcp) {
            ViewerWindow look(display);
            EXPECT_FALSE(look.ownersNamed());
        }
        for (const OwnerlessCase& c : cases) {
            SCOPED_TRACE(c.what);
            script("case", std::string("VIEWER='") + VELSIDRA_VIEWER + "'\n" + c.viewer, 0755);
            fs::path out = dir / "x.png";
            adoptOrphans();
            ChildProcess snap(VELSIDRA_SNAP,
                              {"--verbose", "--viewer", (dir / "case").string(), "--keys", c.keys,
                               "--out", out.string()},
                              onDisplay(display, withAuth));
            std::unique_ptr<ChildProcess> theirs;
            std::unique_ptr<ViewerWindow> look;
            Picture theirPicture;
            if (c.theirsAppears) {
                // On the server's own socket, where it is named as theirs.
                waitUntil(30.0, 10, [&] {
                    return snap.err().find("keyboard focus") != std::string::npos ||
                           !snap.running();
                });
                look = std::make_unique<ViewerWindow>(server.name());
                theirs = std::make_unique<ChildProcess>(VELSIDRA_VIEWER, std::vector<std::string>{},
                                                        onDisplay(server.name()));
                ASSERT_TRUE(look->waitForFirstFrame(*theirs, "Velsidra", 20.0)) << theirs->err();
                theirPicture = look->settledPicture();
            }
            SnapRun run;
            run.status = snap.wait(120.0);
            run.err = snap.err();
            EXPECT_EQ(run.status, c.status) << run.err;
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("does not say which process made a window"), std::string::npos)
                << run.err;
            if (c.status == 0) {
                Picture snapped;
                ASSERT_TRUE(readPng(out.string(), snapped, error)) << error;
                EXPECT_EQ(snapped, expected);
            } else {
                EXPECT_FALSE(fs::exists(out));
            }
            if (theirs) {
                EXPECT_TRUE(theirs->running()) << "their viewer ended: " << theirs->err();
                EXPECT_EQ(differingPixels(look->settledPicture(), theirPicture), 0)
                    << "their viewer's picture changed";
            }
            std::vector<pid_t> known = {server.pid()};
            if (theirs) {
                known.push_back(theirs->pid());
            }
            expectAllEnded(run, known);
            fs::remove(out);
        }
    }
}

// A display whose compositor gives no window the keyboard (Xwayland under
// weston's headless backend, which has no seat: the focus stays on None
// whatever a client asks): said within a second, not after the timeout.
TEST_F(Snap, WhereKeysCannotReachTheWindowItSaysSoAtOnce)
{
    if (access("/usr/bin/weston", X_OK) != 0 || access("/usr/bin/Xwayland", X_OK) != 0) {
        GTEST_SKIP() << "no weston or Xwayland here (script/bootstrap installs them)";
    }
    fs::path runtime = dir / "runtime";
    fs::create_directory(runtime);
    chmod(runtime.c_str(), 0700);
    fs::path log = dir / "weston.log";
    ChildSetup setup = onDisplay("", {"XDG_RUNTIME_DIR=" + runtime.string(), "WAYLAND_DISPLAY"});
    setup.keepOutput = false;
    setup.ownGroup = true;
    setup.endSignal = SIGTERM;
    setup.endGraceMs = 5000;
    adoptOrphans();
    ChildProcess weston("weston",
                        {"--backend=headless-backend.so", "--xwayland", "--socket=snap-test",
                         "--width=1280", "--height=1024", "--log=" + log.string()},
                        setup);
    std::string display;
    waitUntil(20.0, 20, [&] {
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            std::string::size_type at = line.find("xserver listening on display ");
            if (at != std::string::npos) {
                display = line.substr(at + std::strlen("xserver listening on display "));
            }
        }
        return !display.empty() || !weston.running();
    });
    ASSERT_FALSE(display.empty()) << "weston gave no X display";
    for (const char* keys : {"", "Left"}) {
        SCOPED_TRACE(std::string("keys '") + keys + "'");
        std::vector<std::string> args = {"--verbose", "--timeout", "20", "--out",
                                         (dir / "x.png").string()};
        if (*keys != '\0') {
            args.insert(args.end(), {"--keys", keys});
        }
        auto start = std::chrono::steady_clock::now();
        SnapRun run = runSnap(args, display);
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.status, 5) << run.err;
        EXPECT_NE(run.err.find("velsidra-snap: the display gives the viewer's window no "
                               "keyboard focus\n"),
                  std::string::npos)
            << run.err;
        // The viewer starts and shows its frame in well under two seconds
        // here; the focus is given up on within one.
        EXPECT_LT(took, 5.0) << run.err;
        std::printf("keys '%s': said in %.2f s\n", keys, took);
        EXPECT_FALSE(fs::exists(dir / "x.png"));
        for (pid_t pid : run.startedPids()) {
            EXPECT_FALSE(processRunning(pid)) << "pid " << pid << " outlived the tool";
        }
    }
    weston.stop();
    EXPECT_TRUE(adoptedLeftovers().empty());
}

}  // namespace
