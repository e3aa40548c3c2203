// velsidra-snap's --out: what it may write to and what it refuses, a
// write that fails, and a signal while it writes; no temporary file left.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness_paths.h"
#include "picture.h"
#include "png_file.h"
#include "snap_fixture.h"
#include "snap_run.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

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

}  // namespace
