/*
 * Compares two pictures pixel by pixel and gathers counts, a verdict and a marked-up diff in a
 * Comparison. Both comparisons begin with startComparison, which settles whether the sizes agree
 * and prepares the dimmed diff; when they don't agree, they return at once with the counts at zero
 * and no diff. Otherwise each fills its own set of counts, and `exact` tells matches() and
 * summary() which set to read.
 */
#include "reference_rule.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// The largest difference in one channel, not a sum: (10, 20, 30) against (12, 15, 30) gives 5. The
// bytes promote to int, so a negative difference survives until abs.
int distance(const std::uint8_t* a, const std::uint8_t* b)
{
    int most = 0;
    for (int c = 0; c < 3; ++c) {
        most = std::max(most, std::abs(a[c] - b[c]));
    }
    return most;
}

// Looks at the up to eight neighbours inside the picture; a corner pixel has three. The pixel
// itself is also visited, but its distance of 0 can't pass the threshold. A step of exactly 48 is
// not an edge.
bool nearEdge(const Picture& picture, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            int nx = x + dx;
            int ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < picture.width && ny < picture.height &&
                distance(picture.at(x, y), picture.at(nx, ny)) > edgeContrast) {
                return true;
            }
        }
    }
    return false;
}

Comparison startComparison(const Picture& reference, const Picture& fresh)
{
    Comparison result;
    result.sameSize = reference.width == fresh.width && reference.height == fresh.height &&
                      reference.rgb.size() == fresh.rgb.size();
    if (result.sameSize) {
        result.diff = reference;
        for (std::uint8_t& byte : result.diff.rgb) {
            // A quarter brightness leaves at most 63 in a channel, so marks at 255 stand out.
            byte = static_cast<std::uint8_t>(byte / 4);
        }
    }
    return result;
}

void mark(Picture& diff, int x, int y, bool edge)
{
    std::uint8_t* out = diff.at(x, y);
    out[0] = 255;
    out[1] = edge ? 255 : 0;
    out[2] = 0;
}

}  // namespace

bool Comparison::matches() const
{
    if (exact) {
        return sameSize && differingPixels == 0;
    }
    return sameSize && faceDifferences == 0 && edgeDifferences <= edgeBudget;
}

std::string Comparison::summary(const Picture& reference, const Picture& fresh) const
{
    // Must come first: with different sizes the counts were never filled, and would read as no
    // differences.
    if (!sameSize) {
        return "sizes differ: reference " + std::to_string(reference.width) + "x" +
               std::to_string(reference.height) + ", fresh " + std::to_string(fresh.width) + "x" +
               std::to_string(fresh.height);
    }
    if (exact) {
        return std::to_string(differingPixels) + " pixels differ, by up to " +
               std::to_string(mostLevels) + " levels (none allowed)";
    }
    return std::to_string(faceDifferences) + " pixels differ inside faces (0 allowed), " +
           std::to_string(edgeDifferences) + " near edges (" + std::to_string(edgeBudget) +
           " allowed)";
}

Comparison compareByRule(const Picture& reference, const Picture& fresh, int pixelsPerEdge)
{
    Comparison result = startComparison(reference, fresh);
    if (!result.sameSize) {
        return result;
    }
    // Rounds down: 360 x 360 is 129600 pixels, so 129 at one in 1000, and a picture under 1000
    // pixels gets none. The max keeps a zero or negative `pixelsPerEdge` from dividing.
    result.edgeBudget = reference.width * reference.height / std::max(pixelsPerEdge, 1);
    for (int y = 0; y < reference.height; ++y) {
        for (int x = 0; x < reference.width; ++x) {
            if (distance(reference.at(x, y), fresh.at(x, y)) <= channelTolerance) {
                continue;
            }
            // Either picture may supply the edge, so a line drawn in only one of them still counts
            // as an edge difference.
            bool edge = nearEdge(reference, x, y) || nearEdge(fresh, x, y);
            ++(edge ? result.edgeDifferences : result.faceDifferences);
            mark(result.diff, x, y, edge);
        }
    }
    return result;
}

Comparison compareExactly(const Picture& reference, const Picture& fresh)
{
    Comparison result = startComparison(reference, fresh);
    result.exact = true;
    if (!result.sameSize) {
        return result;
    }
    for (int y = 0; y < reference.height; ++y) {
        for (int x = 0; x < reference.width; ++x) {
            int d = distance(reference.at(x, y), fresh.at(x, y));
            if (d > 0) {
                ++result.differingPixels;
                result.mostLevels = std::max(result.mostLevels, d);
                mark(result.diff, x, y, false);
            }
        }
    }
    return result;
}
