/*
 * Reads the start of a named file into a string: readInputFile takes a descriptor from
 * openInputFile, which hands over only regular files, and closes it on every way out.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

int openInputFile(const std::string& path, std::string& error)
{
    // O_NOCTTY: a terminal named by mistake never becomes ours.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        // Taken before close, which may change errno.
        error = std::strerror(errno);
        close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        close(fd);
        return -1;
    }
    // F_SETFL replaces all the status flags, so the current ones are read first and only
    // O_NONBLOCK dropped.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

bool readInputFile(const std::string& path, std::size_t most, std::string& contents,
                   std::string& error)
{
    int fd = openInputFile(path, error);
    if (fd < 0) {
        return false;
    }
    // A failed open leaves the caller's string untouched; a failed read leaves the bytes got so
    // far.
    contents.clear();
    char buffer[4096];
    while (contents.size() < most) {
        // Never past `most`: for 5000, full reads ask for 4096, then 904.
        std::size_t want = std::min(sizeof buffer, most - contents.size());
        ssize_t got = read(fd, buffer, want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return true;
}
