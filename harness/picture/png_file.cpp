#include "png_file.h"

#include <png.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "output_file.h"

namespace {

// Where libpng's bytes go, and the first reason a write failed.
struct Sink {
    int fd;
    int error;
};

ssize_t writeToSink(void* cookie, const char* data, std::size_t size)
{
    Sink* sink = static_cast<Sink*>(cookie);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(sink->fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // Standard output may have been handed over non-blocking.
            pollfd ready{sink->fd, POLLOUT, 0};
            poll(&ready, 1, -1);
        } else if (n == 0 || errno != EINTR) {
            sink->error = n < 0 ? errno : EIO;
            return -1;
        }
    }
    return static_cast<ssize_t>(size);
}

}  // namespace

bool writePngTo(int fd, const Picture& picture, std::string& error)
{
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != 3u * static_cast<std::size_t>(picture.width) * picture.height) {
        error = "no picture to write";
        return false;
    }
    Sink sink{fd, 0};
    cookie_io_functions_t io{nullptr, writeToSink, nullptr, nullptr};
    FILE* file = fopencookie(&sink, "w", io);
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    bool encoded = png_image_write_to_stdio(&image, file, 0, picture.rgb.data(), 0, nullptr) != 0;
    std::string message = image.message;
    png_image_free(&image);
    // Closing sends the buffered tail, which may be what finds the disk full.
    bool closed = std::fclose(file) == 0;
    if (sink.error != 0) {
        error = std::strerror(sink.error);
        return false;
    }
    if (!encoded || !closed) {
        error = message.empty() ? "libpng could not write the picture" : message;
        return false;
    }
    return true;
}

bool writePng(const std::string& path, const Picture& picture, std::string& error)
{
    return writeOutput(
        path, [&](int fd, std::string& why) { return writePngTo(fd, picture, why); }, error);
}

bool readPng(const std::string& path, Picture& picture, std::string& error)
{
    // Said plainly before libpng sees the file, and never a read that could
    // block on a pipe or a device.
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    unsigned char start[8] = {};
    bool isPng = std::fread(start, 1, sizeof start, file) == sizeof start &&
                 std::memcmp(start, signature, sizeof start) == 0;
    std::fclose(file);
    if (!isPng) {
        error = "not a PNG file";
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    Picture read;
    read.width = static_cast<int>(image.width);
    read.height = static_cast<int>(image.height);
    read.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, read.rgb.data(), 0, nullptr) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    picture = std::move(read);
    return true;
}
