// velsidra-snap as its users meet it: every way it can fail, with its
// status and message, and that nothing it started outlives it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "harness_paths.h"
#include "picture.h"
#include "png_file.h"
#include "scratch_folder.h"
#include "snap_run.h"
#include "viewer_window.h"
#include "wait_until.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> listing(const fs::path& dir)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        names.insert(entry.path().lexically_relative(dir).string());
    }
    return names;
}

// A scratch directory with stand-in viewers that fail in the ways a real
// one can: dying at start, or never opening a window.
class Snap : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        script("dies", "echo viewer-on-fire >&2\nexit 7\n", 0755);
        // With a child of its own, which must not outlive it either.
        script("sleeps", "sleep 1000 &\necho still-thinking >&2\nexec sleep 60\n", 0755);
        script("plain", "exit 0\n", 0644);
        // More than a pipe holds on standard error, then an end of its own.
        script("noisy", "head -c 70000 /dev/zero | tr '\\0' x >&2\nexit 3\n", 0755);
        script("flood", "yes viewer-flood | head -n 23076923 >&2\necho last-words >&2\nexit 3\n",
               0755);
        // The real viewer, but the wrong status once Esc has ended it.
        script("wrapped", std::string("'") + VELSIDRA_VIEWER + "'\necho wrapper-done >&2\nexit 0\n",
               0755);
        fs::create_directory(dir / "outdir");
        before = listing(dir);
    }

    void script(const char* name, const std::string& body, mode_t mode)
    {
        std::ofstream(dir / name) << "#!/bin/sh\n" << body;
        chmod((dir / name).c_str(), mode);
    }

    // "@" at the start of an argument stands for the scratch directory.
    std::vector<std::string> inDir(std::vector<std::string> args) const
    {
        for (std::string& arg : args) {
            if (!arg.empty() && arg[0] == '@') {
                arg = (dir / arg.substr(1)).string();
            }
        }
        return args;
    }

    // Both what the tool says it started and anything at all it left behind.
    static void expectAllEnded(const SnapRun& run, const std::vector<pid_t>& ours = {})
    {
        for (pid_t pid : run.startedPids()) {
            EXPECT_FALSE(processRunning(pid)) << "pid " << pid << " outlived the tool\n" << run.err;
        }
        std::vector<pid_t> left = adoptedLeftovers(ours);
        EXPECT_TRUE(left.empty()) << left.size() << " processes left behind, first pid "
                                  << (left.empty() ? 0 : left[0]) << "\n"
                                  << run.err;
    }

    ScratchFolder scratch{"velsidra-snap-test.XXXXXX"};
    const fs::path& dir = scratch.path();
    std::set<std::string> before;
};

struct ErrorCase {
    const char* what;
    int status;
    bool startsSomething;
    std::vector<std::string> args;
    std::vector<std::string> said;  // each appears in standard error
    double within = 30.0;           // the run ends this soon
    long peakKiB = 0;               // > 0: the tool's resident memory stays below this
    std::size_t errAtMost = 0;      // > 0: its standard error holds at most this many bytes
};

TEST_F(Snap, EveryErrorPathAnswersWithItsStatusAndMessageAndLeavesNothingRunning)
{
    const ErrorCase cases[] = {
        {"unknown key", 2, false, {"--keys", "Left Bogus"}, {"'Bogus'"}},
        {"Escape as a key", 2, false, {"--keys", "Escape"}, {"'Escape'"}},
        {"size without height", 2, false, {"--size", "540x"}, {"'540x'"}},
        {"zero width", 2, false, {"--size", "0x300"}, {"'0x300'"}},
        {"size too large", 2, false, {"--size", "5000x300"}, {"'5000x300'"}},
        {"size with a third part", 2, false, {"--size", "540x300x2"}, {"'540x300x2'"}},
        {"unknown option", 2, false, {"--frobnicate"}, {"'--frobnicate'"}},
        {"option without value", 2, false, {"--out"}, {"'--out'"}},
        {"bad timeout", 2, false, {"--timeout", "soon"}, {"'soon'"}},
        // Decimal seconds only, as script/run takes them.
        {"timeout with an exponent", 2, false, {"--timeout", "1e2"}, {"'1e2'"}},
        {"timeout in hex", 2, false, {"--timeout", "0x10"}, {"'0x10'"}},
        {"timeout of infinity", 2, false, {"--timeout", "inf"}, {"'inf'"}},
        {"timeout with a sign", 2, false, {"--timeout", "+5"}, {"'+5'"}},
        {"timeout with a space", 2, false, {"--timeout", " 5"}, {"' 5'"}},
        {"timeout over an hour", 2, false, {"--timeout", "3600.5"}, {"'3600.5'"}},
        {"stray argument", 2, false, {"w"}, {"'w'"}},
        {"a value given to a flag", 2, false, {"--help=no"}, {"'--help'", "'no'"}},
        {"empty viewer", 2, false, {"--viewer", ""}, {"'--viewer'"}},
        {"Escape by number", 2, false, {"--keys", "Left 0xff1b"}, {"'0xff1b'", "Escape"}},
        {"viewer missing", 3, false, {"--viewer", "@absent"}, {"@absent", "No such file"}},
        {"viewer not executable",
         3,
         false,
         {"--viewer", "@plain"},
         {"@plain", "Permission denied"}},
        {"viewer dies", 3, true, {"--viewer", "@dies"}, {"exited with status 7", "viewer-on-fire"}},
        {"viewer opens no window",
         3,
         true,
         {"--viewer", "@sleeps", "--timeout", "3"},
         {"no window within 3 seconds", "still-thinking"}},
        // The pipe is read all the while: its end is seen at once, however
        // much came before it, and only the last 64 KB are kept and shown.
        {"viewer writes more than a pipe holds, then exits",
         3,
         true,
         {"--viewer", "@noisy", "--timeout", "20"},
         {"exited with status 3 before showing a window", "xxxxxxxx"},
         3.0},
        {"viewer writes 300 MB, then exits",
         3,
         true,
         {"--viewer", "@flood", "--timeout", "20"},
         {"exited with status 3 before showing a window", "the last 65536 of its 300000010 bytes",
          "viewer-flood\nlast-words\n"},
         15.0,
         30L * 1024,
         65536 + 2048},
        {"viewer ends with 0 after Esc",
         3,
         true,
         {"--viewer", "@wrapped", "--out", "@x.png"},
         {"exited with status 0 after Esc, where it should exit with status 1", "wrapper-done"}},
        {"key not on the keyboard", 2, true, {"--keys", "Left Greek_alpha"}, {"'Greek_alpha'"}},
        {"folder missing",
         4,
         false,
         {"--out", "@missing/x.png"},
         {"@missing/x.png", "does not exist"}},
        {"output is a directory", 4, false, {"--out", "@outdir"}, {"@outdir", "is a directory"}},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = inDir(c.args);
        args.insert(args.begin(), "--verbose");
        auto start = std::chrono::steady_clock::now();
        SnapRun run;
        long peakKiB = 0;
        {
            adoptOrphans();
            ChildProcess snap(VELSIDRA_SNAP, args, onDisplay(""));
            pid_t pid = snap.pid();
            waitUntil(120.0, 5, [&] {
                peakKiB = std::max(peakKiB, statusKiB(pid, "VmHWM"));
                return !snap.running();
            });
            run.status = snap.wait(10.0);
            run.out = snap.out();
            run.err = snap.err();
        }
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.status, c.status) << run.err.substr(0, 2000);
        if (c.peakKiB > 0) {
            EXPECT_GT(peakKiB, 0);
            EXPECT_LT(peakKiB, c.peakKiB) << "resident memory at its peak";
            std::printf("%s: at most %ld KiB resident, %.2f s\n", c.what, peakKiB, took);
        }
        if (c.errAtMost > 0) {
            EXPECT_LE(run.err.size(), c.errAtMost);
        }
        if (c.within < 30.0) {
            std::printf("%s: reported in %.2f s\n", c.what, took);
        }
        for (const std::string& words : inDir(c.said)) {
            EXPECT_NE(run.err.find(words), std::string::npos) << "no '" << words << "' in\n"
                                                              << run.err;
        }
        EXPECT_EQ(run.out, "");
        if (c.startsSomething) {
            EXPECT_FALSE(run.startedPids().empty()) << run.err;
        } else {
            EXPECT_EQ(run.err.find("started"), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        expectAllEnded(run);
        // No partial PNG and no temporary file left anywhere.
        EXPECT_EQ(listing(dir), before);
        EXPECT_LT(took, c.within);
    }
}

// What --out may name. Only a regular file is replaced (and a symbolic link
// to one written through, staying a link); anything else is refused before
// anything starts, and left as it was. No temporary file is left either way.
struct OutCase {
    const char* what;
    const char* make;  // a shell line run in a fresh folder first
    const char* out;   // "x.png", or "-" for standard output
    int status;
    fs::file_type after;  // what x.png is afterwards
    bool needsRoot;
    const char* pictureAt;  // the file then holding the picture, if any
};

TEST_F(Snap, WritesOnlyToAFileOrThroughALinkToOneAndRefusesEverythingElse)
{
    using T = fs::file_type;
    const OutCase cases[] = {
        {"nothing there yet", "true", "x.png", 0, T::regular, false, "x.png"},
        {"a regular file", "echo old >x.png; chmod 640 x.png", "x.png", 0, T::regular, false,
         "x.png"},
        {"a link to a file in another folder",
         "mkdir real; echo old >real/y.png; chmod 640 real/y.png; ln -s real/y.png x.png", "x.png",
         0, T::symlink, false, "real/y.png"},
        {"a link to a folder", "mkdir real; ln -s real x.png", "x.png", 4, T::symlink, false,
         nullptr},
        {"a link to nothing", "ln -s nowhere.png x.png", "x.png", 4, T::symlink, false, nullptr},
        {"a folder", "mkdir x.png; echo kept >x.png/inside", "x.png", 4, T::directory, false,
         nullptr},
        {"a device node", "mknod x.png c 1 3", "x.png", 4, T::character, true, nullptr},
        {"a FIFO", "mkfifo x.png", "x.png", 4, T::fifo, false, nullptr},
        {"standard output", "true", "-", 0, T::not_found, false, nullptr},
    };
    bool root = geteuid() == 0;
    for (const OutCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) {
            continue;
        }
        fs::path folder = dir / "out";
        fs::remove_all(folder);
        fs::create_directory(folder);
        ChildProcess make("/bin/sh", {"-c", std::string("cd \"$0\" && ") + c.make, folder});
        ASSERT_EQ(make.wait(10.0), 0) << make.err();
        std::set<std::string> made = listing(folder);
        fs::path node = folder / "x.png";
        std::string linkBefore = fs::is_symlink(node) ? fs::read_symlink(node).string() : "";

        std::string out = c.out == std::string("-") ? "-" : node.string();
        SnapRun run = runSnap({"--verbose", "--out", out});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(fs::symlink_status(node).type(), c.after);
        if (!linkBefore.empty() && fs::is_symlink(node)) {
            EXPECT_EQ(fs::read_symlink(node).string(), linkBefore);
        }
        if (c.status != 0) {
            // Refused at once: nothing started, one line naming it.
            EXPECT_EQ(run.err.find("started"), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_NE(run.err.find("cannot write " + out + ": it is a"), std::string::npos)
                << run.err;
        }
        Picture picture;
        std::string error;
        if (c.pictureAt != nullptr) {
            ASSERT_TRUE(readPng((folder / c.pictureAt).string(), picture, error)) << error;
            if (made.count(c.pictureAt) != 0) {
                // A replaced file keeps its mode.
                EXPECT_EQ(fs::status(folder / c.pictureAt).permissions(),
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            }
            made.insert(c.pictureAt);
        }
        if (out == "-") {
            // The PNG and nothing else: it ends with its end chunk.
            std::ofstream(dir / "stdout.png", std::ios::binary) << run.out;
            ASSERT_TRUE(readPng((dir / "stdout.png").string(), picture, error)) << error;
            fs::remove(dir / "stdout.png");
            EXPECT_EQ(run.out.substr(run.out.size() - 8), std::string("IEND\xae\x42\x60\x82", 8));
        } else {
            EXPECT_EQ(run.out, "");
        }
        if (c.status == 0) {
            EXPECT_EQ(picture.width, 360);
            EXPECT_FALSE(allBlack(picture));
        }
        // Nothing made and nothing removed but the picture (in a folder
        // left as it was, and so no temporary file).
        EXPECT_EQ(listing(folder), made);
        expectAllEnded(run);
    }
    fs::remove_all(dir / "out");
    if (!root) {
        GTEST_SKIP() << "not root: no device node could be made for its case";
    }
}

// Writing that fails part way (a full disk, a file size limit) or before
// the first byte: one line saying why, whatever libpng would have said,
// the old file kept and no temporary file left. The disks are small tmpfs
// mounts, in a mount namespace of this test's own so none outlives it.
struct WriteFailure {
    const char* what;
    const char* tmpfsSize;  // mount a tmpfs of this size in the folder; nullptr: none
    const char* prepare;    // a shell line run in the folder first
    const char* command;    // a shell line ending in the tool; $0 the tool, $1 the folder
    const char* said;       // the one line on standard error, after "cannot write "
    bool keepsOld;          // x.png still holds what it held (not the shell's redirection)
};

TEST_F(Snap, AWriteThatFailsIsSaidInOneLineAndLeavesTheOldFile)
{
    const WriteFailure cases[] = {
        // A 2048x2048 picture takes about 32 KB.
        {"a full disk", "24k", "echo old >x.png; cat /dev/zero >filler 2>/dev/null || true",
         "exec \"$0\" --size 2048x2048 --out \"$1/x.png\"", "@/x.png: No space left on device",
         true},
        {"a disk that fills while written", "24k", "echo old >x.png",
         "exec \"$0\" --size 2048x2048 --out \"$1/x.png\"", "@/x.png: No space left on device",
         true},
        {"standard output on a full disk", "24k",
         "echo old >x.png; cat /dev/zero >filler 2>/dev/null || true",
         "exec \"$0\" --size 2048x2048 --out - >\"$1/x.png\"",
         "standard output: No space left on device", false},
        {"a file size limit", nullptr, "echo old >x.png",
         "ulimit -f 16; exec \"$0\" --size 2048x2048 --out \"$1/x.png\"", "@/x.png: File too large",
         true},
    };
    // Why no tmpfs of the test's own can be mounted here, if none can.
    std::string noMount;
    if (geteuid() != 0) {
        noMount = "the test is not root";
    } else if (unshare(CLONE_NEWNS) != 0) {
        noMount = std::string("no mount namespace can be made: ") + std::strerror(errno);
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        noMount = std::string(
                      "the mounts cannot be made private (in a chroot, / is no mount "
                      "point): ") +
                  std::strerror(errno);
    }
    bool canMount = noMount.empty();
    int skipped = 0;
    // Given to the tool, so a file size limit does not reach the X server.
    PrivateXServer server("2100x2150x24");
    for (const WriteFailure& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path folder = dir / "disk";
        fs::create_directory(folder);
        if (c.tmpfsSize != nullptr) {
            if (!canMount) {
                ++skipped;
                continue;
            }
            std::string options = std::string("size=") + c.tmpfsSize;
            ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()), 0)
                << std::strerror(errno);
        }
        ChildProcess prepare("/bin/sh", {"-c", std::string("cd \"$0\" && ") + c.prepare, folder});
        EXPECT_EQ(prepare.wait(10.0), 0) << prepare.err();
        std::set<std::string> made = listing(folder);
        adoptOrphans();
        ChildProcess snap("/bin/sh", {"-c", c.command, VELSIDRA_SNAP, folder},
                          onDisplay(server.name()));
        SnapRun run;
        run.status = snap.wait(120.0);
        run.err = snap.err();
        EXPECT_EQ(run.status, 4);
        std::string said = c.said[0] == '@' ? folder.string() + (c.said + 1) : c.said;
        EXPECT_EQ(run.err, "velsidra-snap: cannot write " + said + "\n");
        if (c.keepsOld) {
            std::ifstream old(folder / "x.png");
            std::string content((std::istreambuf_iterator<char>(old)),
                                std::istreambuf_iterator<char>());
            EXPECT_EQ(content, "old\n");
        }
        EXPECT_EQ(listing(folder), made);
        expectAllEnded(run, {server.pid()});
        if (c.tmpfsSize != nullptr) {
            EXPECT_EQ(umount(folder.c_str()), 0) << std::strerror(errno);
        }
        fs::remove_all(folder);
    }
    if (skipped > 0) {
        GTEST_SKIP() << skipped << " cases need a tmpfs mounted, and here " << noMount;
    }
}

// A signal while the picture is written. To be sure of that moment, the
// tool is stopped as soon as it makes its temporary file, and the signal
// sent only when that file is seen there and the picture is not yet.
TEST_F(Snap, ASignalWhileThePictureIsWrittenLeavesNoTemporaryFile)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(std::string("SIG") + sigabbrev_np(signal));
        bool caught = false;
        for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
            int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
            adoptOrphans();
            ChildProcess snap(
                VELSIDRA_SNAP,
                {"--verbose", "--size", "2048x2048", "--out", (dir / "x.png").string()},
                onDisplay(""));
            std::string temporary;
            pollfd ready{watch, POLLIN, 0};
            while (temporary.empty() && poll(&ready, 1, 60000) > 0) {
                alignas(inotify_event) char events[4096];
                ssize_t n = read(watch, events, sizeof events);
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    if (event->len > 0 && std::string(event->name).rfind("x.png.", 0) == 0) {
                        kill(snap.pid(), SIGSTOP);
                        temporary = event->name;
                        break;
                    }
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            close(watch);
            ASSERT_FALSE(temporary.empty()) << "no temporary file made\n" << snap.err();
            caught = fs::exists(dir / temporary) && !fs::exists(dir / "x.png");
            kill(snap.pid(), signal);
            kill(snap.pid(), SIGCONT);
            SnapRun run;
            run.status = snap.wait(30.0);
            run.err = snap.err();
            if (caught) {
                EXPECT_EQ(run.status, 128 + signal) << run.err;
                EXPECT_EQ(listing(dir), before) << "left behind after " << temporary;
                expectAllEnded(run);
            }
            fs::remove(dir / "x.png");
            fs::remove(dir / temporary);
        }
        EXPECT_TRUE(caught) << "never stopped while the picture was written";
    }
}

// What the viewer starts goes with it, and a viewer that dies is seen at
// once. VIEWER in the scripts is the real viewer; MARK a file the script
// writes the time into when it is about to kill the viewer.
struct ProcessCase {
    const char* what;
    const char* script;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;  // each appears in standard error
    double seenWithin;              // > 0: the run ends this soon after MARK's time
};

std::string repeated(const char* key, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::string(i > 0 ? " " : "") + key;
    }
    return text;
}

TEST_F(Snap, NothingTheViewerStartedOutlivesItAndItsDeathIsSeenAtOnce)
{
    const ProcessCase cases[] = {
        {"a wrapper with a background child, not exec'ing the viewer",
         "sleep 1000 &\n\"$VIEWER\"\n",
         {},
         0,
         {},
         0.0},
        {"a wrapper that starts one once the viewer has gone",
         "\"$VIEWER\"\nstatus=$?\nsleep 1000 &\nexit $status\n",
         {},
         0,
         {},
         0.0},
        // Each R changes nothing, so each waits its second: the crash comes
        // among the keys. (A sanitizer's viewer would turn the SIGSEGV into
        // an abort.)
        {"a viewer killed among the keys",
         "(sleep 3; echo viewer-crashing >&2; date +%s.%N >\"$MARK\"; kill -SEGV $$) &\n"
         "export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:handle_segv=0\"\n"
         "exec \"$VIEWER\"\n",
         {"--keys", repeated("R", 40), "--timeout", "2"},
         3,
         {"was killed by signal SIGSEGV (11) after key", "viewer-crashing"},
         2.0},
        {"many keys that change nothing, with a short timeout",
         "exec \"$VIEWER\"\n",
         {"--keys", repeated("R", 20), "--timeout", "1"},
         0,
         {},
         0.0},
    };
    for (const ProcessCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "mark");
        script("case",
               std::string("VIEWER='") + VELSIDRA_VIEWER + "'\nMARK='" + (dir / "mark").string() +
                   "'\n" + c.script,
               0755);
        std::vector<std::string> args = {"--verbose", "--viewer", (dir / "case").string(), "--out",
                                         (dir / "x.png").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SnapRun run = runSnap(args);
        double ended =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        EXPECT_EQ(run.status, c.status) << run.err;
        for (const std::string& words : c.said) {
            EXPECT_NE(run.err.find(words), std::string::npos) << "no '" << words << "' in\n"
                                                              << run.err;
        }
        if (c.seenWithin > 0.0) {
            double marked = 0.0;
            std::ifstream(dir / "mark") >> marked;
            ASSERT_GT(marked, 0.0) << "the script never got to kill the viewer\n" << run.err;
            EXPECT_LT(ended - marked, c.seenWithin) << run.err;
        }
        expectAllEnded(run);
        fs::remove(dir / "x.png");
        fs::remove(dir / "case");
    }
}

TEST_F(Snap, EndsWhatItStartedWhenItIsStopped)
{
    adoptOrphans();
    ChildProcess snap(VELSIDRA_SNAP, inDir({"--verbose", "--viewer", "@sleeps"}), onDisplay(""));
    waitUntil(10.0, 10, [&] { return snap.err().find("started viewer") != std::string::npos; });
    ASSERT_NE(snap.err().find("started viewer"), std::string::npos) << snap.err();
    // Once the viewer has its own child, which must go too.
    SnapRun started;
    started.err = snap.err();
    pid_t viewer = started.startedPids().back();
    auto hasChild = [&] {
        std::vector<pid_t> pids = processIds();
        return std::any_of(pids.begin(), pids.end(),
                           [&](pid_t pid) { return parentPid(pid) == viewer; });
    };
    waitUntil(10.0, 10, hasChild);
    ASSERT_TRUE(hasChild());
    kill(snap.pid(), SIGTERM);
    SnapRun run;
    run.status = snap.wait(30.0);
    run.err = snap.err();
    EXPECT_EQ(run.status, 128 + SIGTERM);
    ASSERT_EQ(run.startedPids().size(), 2u) << run.err;
    expectAllEnded(run);
}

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

// A person's own viewer is already open on the display snap is given. Snap
// must take its picture of the viewer it starts, and leave the other one as
// it was: running, unpressed, showing what it showed.
TEST_F(Snap, WithADisplayItTouchesOnlyTheViewerItStarted)
{
    PrivateXServer server;
    ChildProcess theirs(VELSIDRA_VIEWER, {}, onDisplay(server.name()));
    ViewerWindow look(server.name());
    ASSERT_TRUE(look.waitForFirstFrame(theirs, "Velsidra", 20.0)) << theirs.err();
    const Picture theirPicture = look.settledPicture();

    for (const std::string keys : {"", "Up Up Left"}) {
        SCOPED_TRACE("keys '" + keys + "'");
        std::vector<std::string> args = {"--out", (dir / "x.png").string()};
        if (!keys.empty()) {
            args.insert(args.end(), {"--keys", keys});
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

        Picture snapped;
        std::string error;
        ASSERT_TRUE(readPng((dir / "x.png").string(), snapped, error)) << error;
        ASSERT_FALSE(allBlack(snapped));
        if (keys.empty()) {
            EXPECT_EQ(snapped, theirPicture) << "not the start view";
        } else {
            // The same keys on snap's own private server give the same picture.
            SnapRun alone = runSnap({"--out", (dir / "alone.png").string(), "--keys", keys});
            ASSERT_EQ(alone.status, 0) << alone.err;
            Picture expected;
            ASSERT_TRUE(readPng((dir / "alone.png").string(), expected, error)) << error;
            EXPECT_EQ(snapped, expected) << "not the view after the keys";
            EXPECT_NE(snapped, theirPicture);
        }
        fs::remove(dir / "x.png");
        fs::remove(dir / "alone.png");
    }
    EXPECT_TRUE(theirs.running());
}

// Displays the viewer cannot be used on, said at once for what they are.
struct DisplayCase {
    const char* what;
    const char* screen;  // the Xvfb screen; nullptr: a display that is not there
    std::vector<std::string> serverArgs;
    std::vector<std::string> args;
    std::vector<std::string> said;  // each appears in standard error
    int status;
    bool startsViewer;
};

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
        SnapRun run = runSnap(args, server ? server->name() : ":65000");
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.status, c.status) << run.err;
        for (const std::string& words : c.said) {
            EXPECT_NE(run.err.find(words), std::string::npos) << "no '" << words << "' in\n"
                                                              << run.err;
        }
        EXPECT_EQ(run.err.find("started viewer") != std::string::npos, c.startsViewer) << run.err;
        // Not after a timeout's wait.
        EXPECT_LT(took, 5.0) << run.err;
        std::vector<pid_t> known;
        if (server) {
            known.push_back(server->pid());
        }
        for (pid_t pid : run.startedPids()) {
            EXPECT_FALSE(processRunning(pid)) << "pid " << pid << " outlived the tool";
        }
        EXPECT_TRUE(adoptedLeftovers(known).empty()) << run.err;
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

TEST(SnapHelp, PrintsItsUsageAndStartsNothing)
{
    SnapRun run = runSnap({"--help", "--verbose"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("usage: velsidra-snap", 0), 0u) << run.out;
    for (const char* option : {"--keys", "--size", "--out", "--viewer", "--timeout"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

}  // namespace
