// A picture as a person sees it on screen, and the measures the tests take
// of one. Nothing here knows where the pixels came from (the X server, a PNG
// file or a test's own drawing).
#ifndef VELSIDRA_PICTURE_PICTURE_H
#define VELSIDRA_PICTURE_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Pixels in rows top to bottom, 3 bytes (R, G, B) per pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const
    {
        return &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    }
    std::uint8_t* at(int x, int y) { return &rgb[3 * (static_cast<std::size_t>(y) * width + x)]; }
    bool operator==(const Picture& other) const
    {
        return width == other.width && height == other.height && rgb == other.rgb;
    }
    bool operator!=(const Picture& other) const { return !(*this == other); }
};

// "Lit" is anything but pure black, the viewer's background.

// True when no pixel is lit (an empty picture too).
bool allBlack(const Picture& picture);

// How many pixels are lit.
int litPixels(const Picture& picture);

// How many pixels differ between two pictures; -1 when their sizes differ.
int differingPixels(const Picture& a, const Picture& b);

// The first and last of the columns `from` to `to` - 1 holding a lit pixel;
// {-1, -1} when none does.
std::pair<int, int> litColumns(const Picture& picture, int from, int to);

// How many different colours the lit pixels of columns `from` to `to` - 1
// have.
std::size_t distinctColours(const Picture& picture, int from, int to);

// Keeps only the top `bits[0]`, `bits[1]` and `bits[2]` bits (1 to 8) of
// each pixel's red, green and blue, the rest set to 0: what is left of an
// 8-bit picture on a screen with fewer bits to a channel (5, 6 and 5 on a
// 16-bit one), so that a picture read back from such a screen can be held
// to an 8-bit reference.
void keepTopBits(Picture& picture, const int (&bits)[3]);
// The same for `pixels` pixels of RGB at `rgb`, such as a row.
void keepTopBits(std::uint8_t* rgb, std::size_t pixels, const int (&bits)[3]);

// The smallest box around every lit pixel (left > right when there is none).
struct Box {
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;
    int bottom = -1;
    double width() const { return right - left + 1; }
    double height() const { return bottom - top + 1; }
    double centreX() const { return (left + right + 1) / 2.0; }
    double centreY() const { return (top + bottom + 1) / 2.0; }
};
Box litBox(const Picture& picture);

#endif
