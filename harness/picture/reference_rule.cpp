/*
 * Compares a fresh picture with a reference one and counts the pixels that differ, either byte for
 * byte or by a rule that separates differences near edges from those inside faces. Both in-memory
 * entry points go through compareInMemory, which wraps the pictures as row readers and collects
 * the difference image, while compareRows does the judging for any source of rows. compareRows
 * fills the counts and the edge budget in a Comparison; matches() and summary() then only
 * interpret those, so they mean something only after a comparison has run.
 */
#include "reference_rule.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The largest difference in any one channel, not a sum: (10, 20, 30) against (12, 20, 90) gives
// 60.
int distance(const std::uint8_t* a, const std::uint8_t* b)
{
    int most = 0;
    for (int c = 0; c < 3; ++c) {
        most = std::max(most, std::abs(a[c] - b[c]));
    }
    return most;
}

// Whether pixel `x` of the middle one of `rows` (the row above, the row
// itself and the row below; null beyond the picture's top or bottom) steps
// to a neighbour by more than an edge's contrast.
bool nearEdge(const std::uint8_t* const (&rows)[3], int width, int x)
{
    const std::uint8_t* here = rows[1] + 3 * static_cast<std::size_t>(x);
    for (const std::uint8_t* row : rows) {
        if (row == nullptr) {
            continue;
        }
        // The column range is clamped to the picture, so at x = 0 only columns 0 and 1 are looked
        // at. The pixel is also compared with itself, which gives 0 and never counts as an edge.
        for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx) {
            if (distance(here, row + 3 * static_cast<std::size_t>(nx)) > edgeContrast) {
                return true;
            }
        }
    }
    return false;
}

void mark(std::uint8_t* out, bool edge)
{
    out[0] = 255;
    out[1] = edge ? 255 : 0;
    out[2] = 0;
}

// The rows of a picture held in memory, for readers.
ReadRow rowsOf(const Picture& picture)
{
    // The row counter lives in the closure, so a reader serves one pass from the top; the picture
    // is held by reference and must outlive it.
    return [&picture, y = 0](std::uint8_t* row, std::string&) mutable {
        std::memcpy(row, picture.at(0, y++), 3 * static_cast<std::size_t>(picture.width));
        return true;
    };
}

Comparison compareInMemory(const Picture& reference, const Picture& fresh, bool exact,
                           int pixelsPerEdge)
{
    Comparison result;
    result.exact = exact;
    result.sameSize = reference.width == fresh.width && reference.height == fresh.height &&
                      reference.rgb.size() == fresh.rgb.size();
    if (!result.sameSize) {
        return result;
    }
    result.diff.width = reference.width;
    result.diff.height = reference.height;
    result.diff.rgb.reserve(reference.rgb.size());
    // Takes its row length from result.diff.width, which therefore has to be set before the first
    // row arrives.
    WriteRow diff = [&result](const std::uint8_t* row, std::string&) {
        result.diff.rgb.insert(result.diff.rgb.end(), row,
                               row + 3 * static_cast<std::size_t>(result.diff.width));
        return true;
    };
    std::string error;
    compareRows(reference.width, reference.height, rowsOf(reference), rowsOf(fresh), exact,
                pixelsPerEdge, &diff, result, error);
    return result;
}

}  // namespace

bool Comparison::matches() const
{
    // An exact comparison leaves the face and edge counts at 0, so the test below would accept any
    // picture of the same size.
    if (exact) {
        return sameSize && differingPixels == 0;
    }
    return sameSize && faceDifferences == 0 && edgeDifferences <= edgeBudget;
}

std::string Comparison::summary(const Picture& reference, const Picture& fresh) const
{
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

bool compareRows(int width, int height, const ReadRow& reference, const ReadRow& fresh, bool exact,
                 int pixelsPerEdge, const WriteRow* diff, Comparison& result, std::string& error)
{
    result.exact = exact;
    result.sameSize = true;
    result.faceDifferences = result.edgeDifferences = 0;
    result.differingPixels = result.mostLevels = 0;
    // Integer division rounds down: 100 x 50 pixels at 1000 per edge pixel allow 5, and 30 x 30
    // allow none. The max keeps the divisor above zero.
    result.edgeBudget = exact ? 0 : width * height / std::max(pixelsPerEdge, 1);
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
    // Three rows of each, used in turn: row y is in slot y % 3.
    std::vector<std::uint8_t> referenceRows(3 * rowBytes);
    std::vector<std::uint8_t> freshRows(3 * rowBytes);
    std::vector<std::uint8_t> diffRow(diff != nullptr ? rowBytes : 0);
    auto slot = [&](std::vector<std::uint8_t>& rows, int y) { return &rows[(y % 3) * rowBytes]; };
    // Row 0 is read ahead of the loop, because each turn reads only the row below the one it
    // judges.
    if (height > 0 &&
        (!reference(slot(referenceRows, 0), error) || !fresh(slot(freshRows, 0), error))) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        // Reading row y + 1 overwrites row y - 2, which is no longer needed: at y = 2, row 3
        // replaces row 0 in slot 0 while rows 1 and 2 stay.
        if (y + 1 < height && (!reference(slot(referenceRows, y + 1), error) ||
                               !fresh(slot(freshRows, y + 1), error))) {
            return false;
        }
        const std::uint8_t* ref = slot(referenceRows, y);
        const std::uint8_t* now = slot(freshRows, y);
        if (diff != nullptr) {
            for (std::size_t i = 0; i < rowBytes; ++i) {
                diffRow[i] = static_cast<std::uint8_t>(ref[i] / 4);
            }
        }
        // Most rows of pictures that match are the same to the byte.
        if (std::memcmp(ref, now, rowBytes) != 0) {
            const std::uint8_t* referenceAround[3] = {
                y > 0 ? slot(referenceRows, y - 1) : nullptr, ref,
                y + 1 < height ? slot(referenceRows, y + 1) : nullptr};
            const std::uint8_t* freshAround[3] = {
                y > 0 ? slot(freshRows, y - 1) : nullptr, now,
                y + 1 < height ? slot(freshRows, y + 1) : nullptr};
            for (int x = 0; x < width; ++x) {
                const std::size_t at = 3 * static_cast<std::size_t>(x);
                int d = distance(ref + at, now + at);
                bool edge = false;
                if (exact) {
                    if (d == 0) {
                        continue;
                    }
                    ++result.differingPixels;
                    result.mostLevels = std::max(result.mostLevels, d);
                } else {
                    // A difference of 3 levels passes and 4 is counted.
                    if (d <= channelTolerance) {
                        continue;
                    }
                    // An edge in either picture is enough, so a line drawn in only one of them
                    // still counts as an edge difference.
                    edge = nearEdge(referenceAround, width, x) || nearEdge(freshAround, width, x);
                    ++(edge ? result.edgeDifferences : result.faceDifferences);
                }
                if (diff != nullptr) {
                    mark(&diffRow[at], edge);
                }
            }
        }
        // Outside the memcmp branch, so identical rows are written too and the difference image
        // keeps its full height.
        if (diff != nullptr && !(*diff)(diffRow.data(), error)) {
            return false;
        }
    }
    return true;
}

Comparison compareByRule(const Picture& reference, const Picture& fresh, int pixelsPerEdge)
{
    return compareInMemory(reference, fresh, false, pixelsPerEdge);
}

Comparison compareExactly(const Picture& reference, const Picture& fresh)
{
    // The last argument has no effect here, since an exact comparison sets the edge budget to 0.
    return compareInMemory(reference, fresh, true, pixelsPerEdgeDifference);
}
