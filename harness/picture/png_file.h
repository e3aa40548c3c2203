// Pictures to and from 8-bit RGB PNG files.
#ifndef VELSIDRA_SNAP_PNG_FILE_H
#define VELSIDRA_SNAP_PNG_FILE_H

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

// Reads any PNG as 8-bit RGB. On failure returns false with the reason in
// `error`: the system's, "not a regular file" or "not a PNG file" before
// the file is decoded, else libpng's.
bool readPng(const std::string& path, Picture& picture, std::string& error);

#endif
