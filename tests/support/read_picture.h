// A PNG file read for a test, which fails (and says why) when it cannot be.
#ifndef VELSIDRA_TESTS_READ_PICTURE_H
#define VELSIDRA_TESTS_READ_PICTURE_H

#include <gtest/gtest.h>

#include <string>

#include "picture.h"
#include "png_file.h"

inline Picture readPicture(const std::string& path)
{
    Picture picture;
    std::string error;
    EXPECT_TRUE(readPng(path, picture, error)) << path << ": " << error;
    return picture;
}

#endif
