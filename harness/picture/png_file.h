// Pictures to and from 8-bit RGB PNG files.
#ifndef VELSIDRA_PICTURE_PNG_FILE_H
#define VELSIDRA_PICTURE_PNG_FILE_H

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

// Reads any PNG as 8-bit RGB. Before anything is allocated for its pixels
// the header is checked as readPngSize does, a picture claiming more than
// largestPictureSide on a side is refused ("claims WxH pixels, ..."), and
// every chunk is checked to be whole ("truncated: ...") and to carry its
// CRC ("bad CRC in its ... chunk"). On failure returns false with the
// reason in `error`: one of those, else libpng's as it decoded.
bool readPng(const std::string& path, Picture& picture, std::string& error);

#endif
