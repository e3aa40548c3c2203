// The driver's children (the viewer, Xvfb) get /dev/null as their stdin,
// and Xvfb as its output too. When no descriptor is left for it, each says
// so plainly instead of running on with the driver's own streams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "viewer.h"
#include "xvfb.h"

namespace {

// Lowers the descriptor limit and takes every descriptor below it but the
// `left` lowest free ones, so a process made now can make exactly `left`
// more. Undone at the end of the test.
class DescriptorsLeft {
public:
    explicit DescriptorsLeft(int left)
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = 256;
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
        for (;;) {
            int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                EXPECT_EQ(errno, EMFILE);
                break;
            }
            taken_.push_back(fd);
        }
        // open hands out the lowest free number, so the last ones taken are
        // the highest: give those back.
        for (int i = 0; i < left && !taken_.empty(); ++i) {
            close(taken_.back());
            taken_.pop_back();
        }
    }
    ~DescriptorsLeft()
    {
        for (int fd : taken_) {
            close(fd);
        }
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorsLeft(const DescriptorsLeft&) = delete;
    DescriptorsLeft& operator=(const DescriptorsLeft&) = delete;

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

TEST(ChildStart, ViewerChildWithoutDevNullSaysSoAndExits)
{
    std::string err;
    int status = 0;
    {
        // Its two pipes take four descriptors; /dev/null would be the fifth.
        DescriptorsLeft left(4);
        ViewerProcess child("/bin/true", {}, "");
        status = child.wait(30.0);
        err = child.err();
    }
    EXPECT_EQ(status, 127);
    EXPECT_NE(err.find("cannot open /dev/null for stdin: Too many open files"), std::string::npos)
        << err;
}

TEST(ChildStart, ViewerChildReadsEndOfFileFromDevNull)
{
    ViewerProcess child("/bin/sh", {"-c", "if read line; then echo read; else echo eof; fi"}, "");
    EXPECT_EQ(child.wait(30.0), 0);
    EXPECT_EQ(child.out(), "eof\n");
}

TEST(ChildStart, XServerWithoutDevNullSaysSo)
{
    std::string error;
    {
        // Its display pipe takes two descriptors; /dev/null would be the third.
        DescriptorsLeft left(2);
        try {
            PrivateXServer server;
            error = "started on " + server.name();
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    }
    EXPECT_EQ(error, "Xvfb was not started: cannot open /dev/null: Too many open files");
}

}  // namespace
