// Pictures to and from 8-bit RGB PNG files.
#ifndef VELSIDRA_SNAP_PNG_FILE_H
#define VELSIDRA_SNAP_PNG_FILE_H

#include <string>

#include "picture.h"

// Writes `picture` to `path` through a temporary file beside it that is
// renamed into place, so `path` ends up holding the whole new image or is
// left as it was. On failure returns false with the reason in `error`.
bool writePng(const std::string& path, const Picture& picture, std::string& error);

// Reads any PNG as 8-bit RGB. On failure returns false with the reason in
// `error`.
bool readPng(const std::string& path, Picture& picture, std::string& error);

#endif
