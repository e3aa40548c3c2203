#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The temporary file being written, for removeTemporaryFileNow(). Both are
// changed only with every signal held, so a handler sees a name that is
// whole and a file that exists.
char temporaryPath[PATH_MAX + 8];
volatile sig_atomic_t temporaryExists = 0;

const char* const onlyFiles = "; only a regular file, or a symbolic link to one, is replaced";

// Holds every signal that can be held, for as long as it lives.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    return "not a regular file";
}

std::string folderOf(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The new file is made in `folder` and renamed there.
bool folderWritable(const std::string& folder, std::string& error)
{
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        error = errno == ENOENT ? "its folder " + folder + " does not exist"
                                : "its folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "its folder " + folder + " is not a directory";
        return false;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        error = "its folder " + folder + " cannot be written: " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string linkText(const std::string& path)
{
    std::vector<char> text(PATH_MAX + 1, '\0');
    ssize_t n = readlink(path.c_str(), text.data(), PATH_MAX);
    return n > 0 ? std::string(text.data(), static_cast<std::size_t>(n)) : "?";
}

// The temporary file beside `file`: its name, then "." and mkstemp's six
// letters; where that would be longer than a name in its folder may be,
// the target's name is cut (at a character's start) to leave room, so a
// target of any legal name can be written.
std::string temporaryNameFor(const std::string& file)
{
    const std::string suffix = ".XXXXXX";
    std::string name = file.substr(file.rfind('/') + 1);
    std::string folder = file.substr(0, file.size() - name.size());
    long longest = pathconf(folderOf(file).c_str(), _PC_NAME_MAX);
    if (longest <= 0) {
        longest = NAME_MAX;
    }
    if (name.size() + suffix.size() > static_cast<std::size_t>(longest)) {
        std::string::size_type keep =
            static_cast<std::size_t>(longest) > suffix.size() ? longest - suffix.size() : 0;
        // Not inside a UTF-8 sequence.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xc0u) == 0x80u) {
            --keep;
        }
        name.resize(keep);
    }
    return folder + name + suffix;
}

bool writeToStandardOutput(const std::function<bool(int fd, std::string& error)>& write,
                           std::string& error)
{
    // A reader that has gone is said like any failed write (EPIPE), not a
    // signal to die of: held here and taken back before it is let through.
    sigset_t pipeOnly;
    sigset_t old;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    bool written = write(1, error);
    const timespec now{0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return written;
}

}  // namespace

bool findOutput(const std::string& path, OutputTarget& target, std::string& error)
{
    target = OutputTarget();
    if (path == "-") {
        struct stat st;
        if (fstat(1, &st) != 0) {
            error = "it is not open";
            return false;
        }
        if (isatty(1) != 0) {
            error = "it is a terminal; send it to a file or a pipe";
            return false;
        }
        target.standardOutput = true;
        return true;
    }
    if (path.empty() || path.back() == '/') {
        error = "that names a directory, not a file";
        return false;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = std::strerror(errno);
            return false;
        }
        target.file = path;
        return folderWritable(folderOf(path), error);
    }
    if (S_ISREG(st.st_mode)) {
        target.file = path;
        return folderWritable(folderOf(path), error);
    }
    if (!S_ISLNK(st.st_mode)) {
        error = "it is " + kindOf(st.st_mode) + onlyFiles;
        return false;
    }
    // Writing through a link to nothing would make a file wherever the
    // link happens to point.
    struct stat named;
    if (stat(path.c_str(), &named) != 0) {
        error = errno == ENOENT
                    ? "it is a symbolic link to nothing (" + linkText(path) + ")" + onlyFiles
                    : std::string(std::strerror(errno));
        return false;
    }
    if (!S_ISREG(named.st_mode)) {
        error = "it is a symbolic link to " + kindOf(named.st_mode) + onlyFiles;
        return false;
    }
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    target.file = real;
    std::free(real);
    return folderWritable(folderOf(target.file), error);
}

bool writeOutput(const std::string& path,
                 const std::function<bool(int fd, std::string& error)>& write, std::string& error)
{
    OutputTarget target;
    if (!findOutput(path, target, error)) {
        return false;
    }
    if (target.standardOutput) {
        return writeToStandardOutput(write, error);
    }
    struct stat old;
    bool replacing = lstat(target.file.c_str(), &old) == 0;
    std::string name = temporaryNameFor(target.file);
    if (name.size() >= sizeof temporaryPath) {
        error = std::strerror(ENAMETOOLONG);
        return false;
    }
    int fd = -1;
    int reason = 0;
    {
        SignalsHeld held;
        std::memcpy(temporaryPath, name.c_str(), name.size() + 1);
        fd = mkostemp(temporaryPath, O_CLOEXEC);
        reason = errno;
        temporaryExists = fd >= 0 ? 1 : 0;
    }
    if (fd < 0) {
        error = std::strerror(reason);
        return false;
    }
    // mkstemp makes the file private: give it the old file's mode, or the
    // one a new file would get.
    if (replacing) {
        // Only root may give a file away; for anyone else it is theirs anyway.
        int given = fchown(fd, old.st_uid, old.st_gid);
        static_cast<void>(given);
        fchmod(fd, old.st_mode & 0777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }

    bool written = write(fd, error);
    // A full disk may show only when the file's blocks are allocated.
    if (written && fsync(fd) != 0 && errno != EINVAL) {
        error = std::strerror(errno);
        written = false;
    }
    if (close(fd) != 0 && written) {
        error = std::strerror(errno);
        written = false;
    }
    struct stat now;
    if (written && lstat(target.file.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
        error = target.file + " has become " + kindOf(now.st_mode) +
                " while the picture was taken; it is left as it is";
        written = false;
    }
    {
        SignalsHeld held;
        if (written && rename(temporaryPath, target.file.c_str()) != 0) {
            error = std::strerror(errno);
            written = false;
        }
        if (!written) {
            unlink(temporaryPath);
        }
        temporaryExists = 0;
    }
    return written;
}

void removeTemporaryFileNow()
{
    if (temporaryExists != 0) {
        unlink(temporaryPath);
    }
}
