// How a fresh picture is judged against a reference one: by the reference
// rule, which lets a rasteriser round a little differently, or every byte
// of every pixel. The desktop's reference test, the page's tests (through
// velsidra-compare) and the rule's own tests all judge by these.
#ifndef VELSIDRA_PICTURE_REFERENCE_RULE_H
#define VELSIDRA_PICTURE_REFERENCE_RULE_H

#include <cstdint>
#include <functional>
#include <string>

#include "picture.h"

// Inside faces each channel may be off by a level or two: llvmpipe can
// round differently for another framebuffer format or CPU. Near an edge a
// pixel's colour hangs on its coverage, so there a few pixels may differ by
// any amount, but no more than one in a thousand of the picture.
constexpr int channelTolerance = 3;
constexpr int edgeContrast = 48;  // a step between neighbours above this is an edge
constexpr int pixelsPerEdgeDifference = 1000;

// SwiftShader draws lines a little differently from Mesa: at the start about
// 200 line pixels of the page's wireframe differ from the desktop's (none
// inside a face), against the rule's 129. So the page's wireframe is held
// to the desktop's with one edge pixel in 400 allowed (324 at 360 x 360),
// still far below the 900 and more that a copy moved by one pixel makes.
constexpr int wireframePixelsPerEdgeDifference = 400;

struct Comparison {
    bool sameSize = false;
    int faceDifferences = 0;
    int edgeDifferences = 0;
    int edgeBudget = 0;
    // For an exact comparison: the pixels that differ at all, and by how
    // many levels at most in one channel.
    bool exact = false;
    int differingPixels = 0;
    int mostLevels = 0;
    // From compareByRule and compareExactly, where the sizes are the same:
    // the difference image (see compareRows).
    Picture diff;
    bool matches() const;
    // One line: what differs and what was allowed; with the two sizes when
    // they differ.
    std::string summary(const Picture& reference, const Picture& fresh) const;
};

// Where a picture's rows come from, top to bottom: each call fills `row`
// (3 bytes a pixel) with the next one, or returns false with the reason in
// `error`.
using ReadRow = std::function<bool(std::uint8_t* row, std::string& error)>;
// Where the rows of a difference image go, top to bottom.
using WriteRow = std::function<bool(const std::uint8_t* row, std::string& error)>;

// Judges two pictures of one size, `width` x `height`, read a row at a time
// and holding no more than the three rows of each around the one judged:
// by every byte when `exact`, else by the reference rule with one differing
// edge pixel allowed in every `pixelsPerEdge`. When `diff` is given it is
// handed the difference image's rows, in order: the reference dimmed, with
// pixels that differ inside faces in red and near edges in yellow (in an
// exact comparison every differing pixel is red). Returns false with the
// reason in `error` when a row cannot be read or written; `result` then
// says what was judged until then (its diff is left as it is).
bool compareRows(int width, int height, const ReadRow& reference, const ReadRow& fresh, bool exact,
                 int pixelsPerEdge, const WriteRow* diff, Comparison& result, std::string& error);

// The reference rule, with one differing edge pixel allowed in every
// `pixelsPerEdge` of the picture.
Comparison compareByRule(const Picture& reference, const Picture& fresh,
                         int pixelsPerEdge = pixelsPerEdgeDifference);

// Every byte of every pixel.
Comparison compareExactly(const Picture& reference, const Picture& fresh);

#endif
