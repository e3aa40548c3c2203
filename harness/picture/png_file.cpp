#include "png_file.h"

#include <png.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "input_file.h"
#include "output_file.h"

namespace {

// Where libpng's bytes go, and the first reason a write failed.
struct Sink {
    int fd;
    int error;
};

// Sends everything to the sink's descriptor; false (the reason kept) when
// a write fails.
bool sendAll(Sink& sink, const unsigned char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(sink.fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // Standard output may have been handed over non-blocking.
            pollfd ready{sink.fd, POLLOUT, 0};
            poll(&ready, 1, -1);
        } else if (n == 0 || errno != EINTR) {
            sink.error = n < 0 ? errno : EIO;
            return false;
        }
    }
    return true;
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
    // Said plainly before anything is read, and never an open or a read
    // that could block on a pipe or a device.
    int fd = openInputFile(path, error);
    if (fd < 0) {
        return false;
    }
    png.file = fdopen(fd, "rb");
    if (png.file == nullptr) {
        error = std::strerror(errno);
        // fdopen took nothing when it failed: the descriptor is still ours.
        // cppcheck-suppress doubleFree
        close(fd);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        error = std::strerror(errno);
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

// libpng reports an error by jumping back to the setjmp of the call that
// met it. Every call into libpng that can fail goes through one of the
// small functions below, which hold nothing that a jump could skip the
// destruction of. The message is kept in the buffer of messageSize bytes
// that libpng was given as its error pointer.
constexpr std::size_t messageSize = 256;

void onPngError(png_structp png, png_const_charp message)
{
    char* kept = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(kept, messageSize, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp /*unused*/, png_const_charp /*unused*/) {}

const char notEnoughData[] = "Not enough image data";

}  // namespace

struct PngRows::Decoder {
    PngFile file;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[messageSize] = "";
    bool interlaced = false;
    // The picture has alpha, and partly transparent pixels are laid on
    // black here (as libpng's own whole-picture reader lays them).
    bool compose = false;
    bool palette = false;
    std::size_t channels = 3;      // in a row as libpng gives it
    std::vector<png_byte> packed;  // such a row
    int next = 0;                  // the row readPngRow gives next
    // An interlaced picture's rows as each of its 7 passes holds them (RGB,
    // only the pass's own pixels), so that what is held is what its data
    // gave; each is let go of once the row it belongs to is given out.
    std::vector<std::vector<std::uint8_t>> passRows[7];
    bool decoded = false;

    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct PngRowWriter::Encoder {
    Sink sink{-1, 0};
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[messageSize] = "";

    Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ~Encoder() { png_destroy_write_struct(&png, &info); }
};

PngRows::PngRows() = default;
PngRows::~PngRows() = default;
PngRowWriter::PngRowWriter() = default;
PngRowWriter::~PngRowWriter() = default;

namespace {

// Reads the header and asks for 8-bit RGB (with alpha where the picture has
// it), taking the file's gamma as libpng's whole-picture reader does: 16-bit
// samples linear unless the file says otherwise, 8-bit ones sRGB.
bool startDecoding(PngRows::Decoder& d)
{
    if (setjmp(png_jmpbuf(d.png)) != 0) {
        return false;
    }
    png_init_io(d.png, d.file.file);
    png_read_info(d.png, d.info);
    int colour = png_get_color_type(d.png, d.info);
    int depth = png_get_bit_depth(d.png, d.info);
    bool alpha =
        (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(d.png, d.info, PNG_INFO_tRNS) != 0;
    png_set_expand(d.png);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(d.png);
    }
    png_set_alpha_mode_fixed(d.png, PNG_ALPHA_PNG,
                             depth == 16 ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);
    if (depth == 16) {
        png_set_scale_16(d.png);
    }
    d.compose = alpha;
    d.palette = colour == PNG_COLOR_TYPE_PALETTE;
    // With alpha, libpng's linear levels weighted by it, but for a palette,
    // whose sRGB levels and alpha are laid on black here.
    png_set_alpha_mode_fixed(d.png, alpha && !d.palette ? PNG_ALPHA_OPTIMIZED : PNG_ALPHA_PNG,
                             PNG_DEFAULT_sRGB);
    png_read_update_info(d.png, d.info);
    d.channels = png_get_channels(d.png, d.info);
    d.interlaced = png_get_interlace_type(d.png, d.info) != PNG_INTERLACE_NONE;
    return true;
}

bool readRawRow(PngRows::Decoder& d, png_bytep row)
{
    if (setjmp(png_jmpbuf(d.png)) != 0) {
        return false;
    }
    png_read_row(d.png, row, nullptr);
    return true;
}

// A linear level (0 to 1) in sRGB's (0 to 255).
std::uint8_t sRgbOfLinear(double linear)
{
    double encoded =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(255.0 * encoded));
}

// One pixel as libpng gave it, in RGB: where it is partly transparent, laid
// on black in linear light (a palette's from its sRGB levels, any other
// picture's from libpng's linear levels).
void putPixel(const PngRows::Decoder& d, const png_byte* in, std::uint8_t* out)
{
    png_byte alpha = d.compose ? in[3] : 255;
    if (alpha == 255) {
        std::memcpy(out, in, 3);
        return;
    }
    static const auto encoded = [] {
        std::array<std::uint8_t, 256> table{};
        for (unsigned level = 0; level < 256; ++level) {
            table[level] = sRgbOfLinear(level / 255.0);
        }
        return table;
    }();
    for (int c = 0; c < 3; ++c) {
        if (alpha == 0) {
            out[c] = 0;
        } else if (!d.palette) {
            out[c] = encoded[in[c]];
        } else {
            double level = in[c] / 255.0;
            double linear =
                level <= 0.04045 ? level / 12.92 : std::pow((level + 0.055) / 1.055, 2.4);
            out[c] = sRgbOfLinear(linear * alpha / 255.0);
        }
    }
}

std::string decodeError(const PngRows::Decoder& d, const std::string& where)
{
    if (std::strcmp(d.message, notEnoughData) == 0) {
        return "truncated: its image data ends " + where;
    }
    return std::string("cannot be decoded: ") + d.message;
}

// Every pass of an interlaced picture, its rows held as the pass has them.
bool decodeInterlaced(PngRows::Decoder& d, int width, int height, std::string& error)
{
    for (int pass = 0; pass < 7; ++pass) {
        png_uint_32 columns = PNG_PASS_COLS(static_cast<png_uint_32>(width), pass);
        png_uint_32 passRows = PNG_PASS_ROWS(static_cast<png_uint_32>(height), pass);
        if (columns == 0 || passRows == 0) {
            continue;  // libpng skips such a pass too
        }
        d.packed.resize(columns * d.channels);
        for (png_uint_32 y = 0; y < passRows; ++y) {
            if (!readRawRow(d, d.packed.data())) {
                error = decodeError(d, "in interlace pass " + std::to_string(pass + 1) + " of 7");
                return false;
            }
            std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(columns));
            for (png_uint_32 i = 0; i < columns; ++i) {
                putPixel(d, &d.packed[i * d.channels], &row[3 * std::size_t{i}]);
            }
            d.passRows[pass].push_back(std::move(row));
        }
    }
    d.decoded = true;
    return true;
}

// Row `y` of an interlaced picture, put together from the passes that
// reach it (between them they reach every pixel).
void interlacedRow(PngRows::Decoder& d, int y, std::uint8_t* row)
{
    for (int pass = 0; pass < 7; ++pass) {
        const int first = PNG_PASS_START_ROW(pass);
        const int step = PNG_PASS_ROW_OFFSET(pass);
        if (d.passRows[pass].empty() || y < first || (y - first) % step != 0) {
            continue;
        }
        std::vector<std::uint8_t>& part =
            d.passRows[pass][static_cast<std::size_t>((y - first) / step)];
        for (std::size_t i = 0; i < part.size() / 3; ++i) {
            std::size_t x = PNG_PASS_START_COL(pass) + i * PNG_PASS_COL_OFFSET(pass);
            std::memcpy(row + 3 * x, &part[3 * i], 3);
        }
        std::vector<std::uint8_t>().swap(part);  // given out: let go of
    }
}

bool startEncoding(PngRowWriter::Encoder& e, int width, int height)
{
    if (setjmp(png_jmpbuf(e.png)) != 0) {
        return false;
    }
    png_set_IHDR(e.png, e.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(e.png, e.info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(e.png, e.info);
    return true;
}

bool encodeRow(PngRowWriter::Encoder& e, const std::uint8_t* row)
{
    if (setjmp(png_jmpbuf(e.png)) != 0) {
        return false;
    }
    png_write_row(e.png, row);
    return true;
}

bool endEncoding(PngRowWriter::Encoder& e)
{
    if (setjmp(png_jmpbuf(e.png)) != 0) {
        return false;
    }
    png_write_end(e.png, e.info);
    return true;
}

void sendToSink(png_structp png, png_bytep data, std::size_t size)
{
    Sink* sink = static_cast<Sink*>(png_get_io_ptr(png));
    if (!sendAll(*sink, data, size)) {
        png_error(png, "a write failed");
    }
}

void flushNothing(png_structp /*unused*/) {}

// A write's failure: the system's reason when a write failed (a full disk
// is "No space left on device", however far libpng had got), else
// libpng's.
std::string encodeError(const PngRowWriter::Encoder& e)
{
    if (e.sink.error != 0) {
        return std::strerror(e.sink.error);
    }
    return e.message[0] != '\0' ? e.message : "libpng could not write the picture";
}

}  // namespace

bool openPngRows(const std::string& path, PngRows& rows, std::string& error)
{
    auto d = std::make_unique<PngRows::Decoder>();
    if (!openPng(path, d->file, error) || !checkSize(d->file, error) ||
        !checkChunks(d->file, error)) {
        return false;
    }
    // The file checked, read from its start again.
    if (std::fseek(d->file.file, 0, SEEK_SET) != 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, d->message, onPngError, onPngWarning);
    d->info = d->png != nullptr ? png_create_info_struct(d->png) : nullptr;
    if (d->info == nullptr) {
        error = "cannot be decoded: out of memory";
        return false;
    }
    if (!startDecoding(*d)) {
        error = std::string("cannot be decoded: ") + d->message;
        return false;
    }
    rows.width = d->file.width;
    rows.height = d->file.height;
    d->packed.resize(static_cast<std::size_t>(rows.width) * d->channels);
    rows.decoder = std::move(d);
    return true;
}

bool readPngRow(PngRows& rows, std::uint8_t* row, std::string& error)
{
    PngRows::Decoder& d = *rows.decoder;
    if (d.next >= rows.height) {
        error = "has no more rows";
        return false;
    }
    if (d.interlaced) {
        if (!d.decoded && !decodeInterlaced(d, rows.width, rows.height, error)) {
            return false;
        }
        interlacedRow(d, d.next, row);
    } else {
        // Without alpha libpng's row is the RGB row itself.
        png_bytep into = d.compose ? d.packed.data() : row;
        if (!readRawRow(d, into)) {
            error = decodeError(d, "after " + std::to_string(d.next) + " of the " +
                                       std::to_string(rows.height) + " rows its header claims");
            return false;
        }
        for (int x = 0; d.compose && x < rows.width; ++x) {
            putPixel(d, &d.packed[static_cast<std::size_t>(x) * d.channels],
                     row + 3 * static_cast<std::size_t>(x));
        }
    }
    ++d.next;
    return true;
}

bool readPng(const std::string& path, Picture& picture, std::string& error)
{
    PngRows rows;
    if (!openPngRows(path, rows, error)) {
        return false;
    }
    Picture read;
    read.width = rows.width;
    read.height = rows.height;
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(rows.width));
    for (int y = 0; y < rows.height; ++y) {
        if (!readPngRow(rows, row.data(), error)) {
            return false;
        }
        read.rgb.insert(read.rgb.end(), row.begin(), row.end());
    }
    picture = std::move(read);
    return true;
}

bool startPngRows(int fd, int width, int height, PngRowWriter& writer, std::string& error)
{
    auto e = std::make_unique<PngRowWriter::Encoder>();
    e->sink.fd = fd;
    e->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, e->message, onPngError, onPngWarning);
    e->info = e->png != nullptr ? png_create_info_struct(e->png) : nullptr;
    if (e->info == nullptr) {
        error = "libpng could not write the picture";
        return false;
    }
    png_set_write_fn(e->png, &e->sink, sendToSink, flushNothing);
    if (!startEncoding(*e, width, height)) {
        error = encodeError(*e);
        return false;
    }
    writer.encoder = std::move(e);
    return true;
}

bool writePngRow(const PngRowWriter& writer, const std::uint8_t* row, std::string& error)
{
    if (!encodeRow(*writer.encoder, row)) {
        error = encodeError(*writer.encoder);
        return false;
    }
    return true;
}

bool finishPngRows(const PngRowWriter& writer, std::string& error)
{
    if (!endEncoding(*writer.encoder)) {
        error = encodeError(*writer.encoder);
        return false;
    }
    return true;
}

bool writePngTo(int fd, const Picture& picture, std::string& error)
{
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != 3u * static_cast<std::size_t>(picture.width) * picture.height) {
        error = "no picture to write";
        return false;
    }
    PngRowWriter writer;
    if (!startPngRows(fd, picture.width, picture.height, writer, error)) {
        return false;
    }
    for (int y = 0; y < picture.height; ++y) {
        if (!writePngRow(writer, picture.at(0, y), error)) {
            return false;
        }
    }
    return finishPngRows(writer, error);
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
