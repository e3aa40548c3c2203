// Pictures to and from 8-bit RGB PNG files.
#ifndef VELSIDRA_PICTURE_PNG_FILE_H
#define VELSIDRA_PICTURE_PNG_FILE_H

#include <cstdint>
#include <memory>
#include <string>

#include "picture.h"

// Encodes `picture` onto the open descriptor `fd` as it goes. On failure
// returns false with the reason in `error`: the system's when a write
// failed (a full disk is "No space left on device", however far libpng had
// got), else libpng's.
bool writePngTo(int fd, const Picture& picture, std::string& error);

// Writes `picture` to `path` ("-": standard output) as writeOutput in
// output_file.h does: a regular file is replaced as a whole, a symbolic
// link to one written through, anything else refused. On failure returns
// false with the reason in `error`.
bool writePng(const std::string& path, const Picture& picture, std::string& error);

// The largest picture the project makes or reads, on either side: larger
// than any screen it is shown on, and at 3 bytes a pixel 805 MB decoded.
constexpr int largestPictureSide = 16384;

// Reads and checks a PNG file's header alone (the signature and the IHDR
// chunk that must come first), for its size. On failure returns false with
// the reason in `error`: the system's, "not a regular file", "not a PNG
// file", "truncated: ...", "bad CRC in its IHDR chunk" or "bad header: ...".
bool readPngSize(const std::string& path, int& width, int& height, std::string& error);

// A PNG file read a row at a time as 8-bit RGB, so that what is held
// follows what the file holds rather than what its header claims: a row
// or two, or for an interlaced picture (whose last pass reaches every
// row) the rows its data has reached. Let go of when it goes.
struct PngRows {
    int width = 0;
    int height = 0;
    struct Decoder;
    std::unique_ptr<Decoder> decoder;
    PngRows();
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;
    ~PngRows();
};

// Opens `path` to be read row by row. Before anything is read for its
// pixels the header is checked as readPngSize does, a picture claiming
// more than largestPictureSide on a side is refused ("claims WxH pixels,
// ..."), and every chunk is checked to be whole ("truncated: ...") and to
// carry its CRC ("bad CRC in its ... chunk"). On failure returns false with
// the reason in `error`: one of those, else libpng's.
bool openPngRows(const std::string& path, PngRows& rows, std::string& error);

// Reads the next row, top to bottom, into `row` (3 * width bytes). Pixels
// that are partly transparent are laid on black. On failure returns false
// with the reason in `error`: "truncated: ..." when the image data ends
// before the rows its header claims, else "cannot be decoded: " and
// libpng's reason.
bool readPngRow(PngRows& rows, std::uint8_t* row, std::string& error);

// Reads any PNG whole as 8-bit RGB, through openPngRows and readPngRow
// (their checks and reasons), the picture growing as its rows come.
bool readPng(const std::string& path, Picture& picture, std::string& error);

// A PNG file written a row at a time, 8-bit RGB.
struct PngRowWriter {
    struct Encoder;
    std::unique_ptr<Encoder> encoder;
    PngRowWriter();
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;
    ~PngRowWriter();
};

// Starts a `width` x `height` picture on the open descriptor `fd`; its
// rows then go in top to bottom through writePngRow, and finishPngRows
// ends the file. On failure each returns false with the reason in
// `error`, as writePngTo says.
bool startPngRows(int fd, int width, int height, PngRowWriter& writer, std::string& error);
bool writePngRow(const PngRowWriter& writer, const std::uint8_t* row, std::string& error);
bool finishPngRows(const PngRowWriter& writer, std::string& error);

#endif
