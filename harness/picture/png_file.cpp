#include "png_file.h"

#include <png.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

// PNG's CRC-32 is zlib's, which libpng links already.
std::uint32_t crcOf(std::uint32_t crc, const unsigned char* data, std::size_t size)
{
    return static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

std::uint32_t bigEndian(const unsigned char* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// A PNG file open for reading, its header checked; closed when it goes.
struct PngFile {
    std::FILE* file = nullptr;
    long long size = 0;  // of the file, in bytes
    int width = 0;
    int height = 0;

    PngFile() = default;
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;
    ~PngFile()
    {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The signature, then IHDR's length, type, 13 bytes of data and CRC.
constexpr std::size_t headerBytes = 8 + 4 + 4 + 13 + 4;

// Opens `path` and checks its signature and IHDR chunk, reading no more
// than those 33 bytes; leaves the file open in `png` (also on failure).
bool openPng(const std::string& path, PngFile& png, std::string& error)
{
    // Said plainly before anything is read, and never a read that could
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
    png.file = std::fopen(path.c_str(), "rbe");
    if (png.file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    if (fstat(fileno(png.file), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return false;
    }
    png.size = static_cast<long long>(info.st_size);
    unsigned char header[headerBytes] = {};
    std::size_t got = std::fread(header, 1, sizeof header, png.file);
    if (got < sizeof pngSignature || std::memcmp(header, pngSignature, sizeof pngSignature) != 0) {
        error = "not a PNG file";
        return false;
    }
    if (got < sizeof header) {
        error =
            "truncated: the file ends inside its header, after " + std::to_string(got) + " bytes";
        return false;
    }
    const unsigned char* chunk = header + 8;
    if (bigEndian(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) {
        error = "bad header: its first chunk is not a 13-byte IHDR";
        return false;
    }
    if (crcOf(0, chunk + 4, 4 + 13) != bigEndian(chunk + 4 + 4 + 13)) {
        error = "bad CRC in its IHDR chunk";
        return false;
    }
    std::uint32_t width = bigEndian(chunk + 8);
    std::uint32_t height = bigEndian(chunk + 12);
    // PNG allows up to 2^31 - 1 on a side.
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu) {
        error = "bad header: it claims " + std::to_string(width) + "x" + std::to_string(height) +
                " pixels";
        return false;
    }
    png.width = static_cast<int>(width);
    png.height = static_cast<int>(height);
    return true;
}

bool checkSize(const PngFile& png, std::string& error)
{
    if (png.width > largestPictureSide || png.height > largestPictureSide) {
        error = "claims " + std::to_string(png.width) + "x" + std::to_string(png.height) +
                " pixels, more than the " + std::to_string(largestPictureSide) +
                " on a side a picture may have; not read";
        return false;
    }
    return true;
}

// Why a read inside a chunk got less than the file's size promised: the
// file has shrunk since, or the system could not read it.
std::string shortRead(const PngFile& png, const std::string& type)
{
    if (std::feof(png.file) != 0) {
        return "truncated: the file ends inside its " + type + " chunk";
    }
    return std::string("cannot be read: ") + std::strerror(errno);
}

// Walks every chunk after IHDR up to IEND, checking that each is whole and
// carries its CRC, so a damaged file is named for what is wrong with it
// before libpng decodes it. Reads the file through a small buffer.
bool checkChunks(PngFile& png, std::string& error)
{
    long long at = headerBytes;
    std::vector<unsigned char> buffer(std::size_t{64} * 1024);
    for (;;) {
        unsigned char start[8];
        std::size_t got = std::fread(start, 1, sizeof start, png.file);
        if (got < sizeof start) {
            error = "truncated: the file ends after " + std::to_string(at + got) +
                    " bytes, with no IEND chunk";
            return false;
        }
        std::uint32_t length = bigEndian(start);
        std::string type(reinterpret_cast<const char*>(start + 4), 4);
        bool named = std::all_of(type.begin(), type.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        });
        if (!named || length > 0x7fffffffu) {
            error = "corrupt: no chunk where one should start, at byte " + std::to_string(at);
            return false;
        }
        if (at + 12 + static_cast<long long>(length) > png.size) {
            error = "truncated: the file ends inside its " + type + " chunk, after " +
                    std::to_string(png.size) + " bytes";
            return false;
        }
        std::uint32_t crc = crcOf(0, start + 4, 4);
        for (std::uint32_t left = length; left > 0;) {
            std::size_t part = std::min<std::size_t>(left, buffer.size());
            if (std::fread(buffer.data(), 1, part, png.file) != part) {
                error = shortRead(png, type);
                return false;
            }
            crc = crcOf(crc, buffer.data(), part);
            left -= static_cast<std::uint32_t>(part);
        }
        unsigned char stored[4];
        if (std::fread(stored, 1, sizeof stored, png.file) != sizeof stored) {
            error = shortRead(png, type);
            return false;
        }
        if (crc != bigEndian(stored)) {
            error = "bad CRC in its " + type + " chunk, at byte " + std::to_string(at);
            return false;
        }
        if (type == "IEND") {
            return true;
        }
        at += 12 + static_cast<long long>(length);
    }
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

bool readPngSize(const std::string& path, int& width, int& height, std::string& error)
{
    PngFile png;
    bool read = openPng(path, png, error);
    width = png.width;
    height = png.height;
    return read;
}

bool readPng(const std::string& path, Picture& picture, std::string& error)
{
    PngFile png;
    if (!openPng(path, png, error) || !checkSize(png, error) || !checkChunks(png, error)) {
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // The file checked, read from its start again.
    if (std::fseek(png.file, 0, SEEK_SET) != 0 ||
        png_image_begin_read_from_stdio(&image, png.file) == 0) {
        error = std::string("cannot be decoded: ") + image.message;
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    Picture read;
    read.width = static_cast<int>(image.width);
    read.height = static_cast<int>(image.height);
    read.rgb.resize(PNG_IMAGE_SIZE(image));
    bool decoded = png_image_finish_read(&image, nullptr, read.rgb.data(), 0, nullptr) != 0;
    if (!decoded) {
        error = std::string("cannot be decoded: ") + image.message;
    }
    png_image_free(&image);
    if (!decoded) {
        return false;
    }
    picture = std::move(read);
    return true;
}
