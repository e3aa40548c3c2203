// libFuzzer's entry for the PNG reader, as velsidra-compare reads a picture:
// the header for its size, then two readers over the file, judged row by
// row against each other with the difference image made. The same file
// read twice must be the same picture. Each input is read as it is, and
// again with every chunk's CRC put right, so that changed bytes also reach
// libpng instead of stopping at the CRC check.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <zlib.h>

#include "png_file.h"
#include "reference_rule.h"

namespace {

std::uint32_t bigEndian(const std::string& bytes, std::size_t at)
{
    return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

// Each whole chunk after the signature given the CRC of its type and data.
void fixCrcs(std::string& bytes)
{
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        std::uint32_t length = bigEndian(bytes, at);
        if (length > bytes.size() - at - 12) {
            return;
        }
        auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at + 4), length + 4));
        std::size_t end = at + 8 + length;
        for (int i = 0; i < 4; ++i) {
            bytes[end + i] = static_cast<char>(crc >> (24 - 8 * i));
        }
        at = end + 4;
    }
}

// The input as a file with a path, in memory: the reader opens paths.
const std::string& inputPath()
{
    static const std::string path = [] {
        int fd = memfd_create("velsidra-fuzz.png", MFD_CLOEXEC);
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

void writeInput(const std::string& bytes)
{
    const std::string& path = inputPath();
    int fd = std::atoi(path.c_str() + std::string("/proc/self/fd/").size());
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::perror("writing the input");
        std::abort();
    }
}

void readAsCompareDoes(const std::string& bytes)
{
    writeInput(bytes);
    const std::string& path = inputPath();
    int width = 0;
    int height = 0;
    std::string error;
    if (!readPngSize(path, width, height, error)) {
        return;
    }
    PngRows first;
    PngRows second;
    if (!openPngRows(path, first, error) || !openPngRows(path, second, error)) {
        return;
    }
    if (first.width != width || first.height != height) {
        std::fprintf(stderr, "the header said %dx%d, the reader %dx%d\n", width, height,
                     first.width, first.height);
        std::abort();
    }
    const ReadRow readFirst = [&](std::uint8_t* row, std::string& why) {
        return readPngRow(first, row, why);
    };
    const ReadRow readSecond = [&](std::uint8_t* row, std::string& why) {
        return readPngRow(second, row, why);
    };
    const WriteRow discard = [](const std::uint8_t*, std::string&) { return true; };
    Comparison result;
    if (compareRows(width, height, readFirst, readSecond, true, pixelsPerEdgeDifference, &discard,
                    result, error) &&
        !result.matches()) {
        std::fprintf(stderr, "the file read twice differs: %s\n",
                     result.summary(Picture(), Picture()).c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    readAsCompareDoes(bytes);
    std::string fixed = bytes;
    fixCrcs(fixed);
    if (fixed != bytes) {
        readAsCompareDoes(fixed);
    }
    return 0;
}
