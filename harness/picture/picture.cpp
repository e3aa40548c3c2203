/*
 * Measures pictures by scanning their RGB bytes, and masks off low bits in place. The counting,
 * column, colour and box measures share one test of whether a pixel is lit, so they agree on what
 * counts as background. The functions keep no state between calls. Those that go through `at` rely
 * on `rgb` holding 3 * width * height bytes, as nothing here checks that.
 */
#include "picture.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace {

bool lit(const std::uint8_t* pixel)
{
    return pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0;
}

}  // namespace

bool allBlack(const Picture& picture)
{
    return std::all_of(picture.rgb.begin(), picture.rgb.end(),
                       [](std::uint8_t byte) { return byte == 0; });
}

void keepTopBits(Picture& picture, const int (&bits)[3])
{
    keepTopBits(picture.rgb.data(), picture.rgb.size() / 3, bits);
}

void keepTopBits(std::uint8_t* rgb, std::size_t pixels, const int (&bits)[3])
{
    std::uint8_t masks[3];
    for (int c = 0; c < 3; ++c) {
        // The low byte of the shifted value is the mask: for 5 bits, 0xff00 >> 5 is 0x07f8, cut to
        // 0xf8. Clamping keeps 0 (mask 0x00) and 8 (mask 0xff) as the extremes.
        masks[c] = static_cast<std::uint8_t>(0xff00u >> std::clamp(bits[c], 0, 8));
    }
    if (masks[0] == 0xff && masks[1] == 0xff && masks[2] == 0xff) {
        return;  // all 8 bits of each channel: nothing to take away
    }
    for (std::size_t i = 0; i < 3 * pixels; i += 3) {
        for (int c = 0; c < 3; ++c) {
            rgb[i + c] &= masks[c];
        }
    }
}

int litPixels(const Picture& picture)
{
    int count = 0;
    for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
        count += static_cast<int>(lit(&picture.rgb[i]));
    }
    return count;
}

int differingPixels(const Picture& a, const Picture& b)
{
    // Comparing the byte counts too lets the loop index `b` by `a`'s size.
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) {
        return -1;
    }
    int count = 0;
    for (std::size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        count += static_cast<int>(a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] ||
                                  a.rgb[i + 2] != b.rgb[i + 2]);
    }
    return count;
}

std::pair<int, int> litColumns(const Picture& picture, int from, int to)
{
    int first = -1;
    int last = -1;
    for (int x = std::max(from, 0); x < std::min(to, picture.width); ++x) {
        for (int y = 0; y < picture.height; ++y) {
            if (lit(picture.at(x, y))) {
                if (first < 0) {
                    first = x;
                }
                last = x;
                // One lit pixel settles the column; as x only rises, `last` ends as the rightmost.
                break;
            }
        }
    }
    return {first, last};
}

std::size_t distinctColours(const Picture& picture, int from, int to)
{
    // The set drops repeats, so its size is the count.
    std::set<std::tuple<int, int, int>> colours;
    for (int x = std::max(from, 0); x < std::min(to, picture.width); ++x) {
        for (int y = 0; y < picture.height; ++y) {
            const std::uint8_t* c = picture.at(x, y);
            if (lit(c)) {
                colours.insert({c[0], c[1], c[2]});
            }
        }
    }
    return colours.size();
}

Box litBox(const Picture& picture)
{
    // Starts inside out (left and top 1 << 30, right and bottom -1), so the first lit pixel sets
    // all four sides.
    Box box;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (lit(picture.at(x, y))) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}
