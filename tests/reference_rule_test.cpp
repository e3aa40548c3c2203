// The reference rule's power to pass what a rasteriser's rounding changes
// and to catch a changed colour, a moved copy or another size: on a small
// picture of one edge, where each bound shows, and on the checked-in
// pictures, the desktop's and the page's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "harness_paths.h"
#include "png_file.h"
#include "read_picture.h"
#include "reference_rule.h"

namespace {

const std::string referenceDir = VELSIDRA_REFERENCE_DIR;
const std::string webReferenceDir = VELSIDRA_WEB_REFERENCE_DIR;

// 100 x 10 (one edge pixel allowed by the rule, two by the wireframe's
// allowance): black on the left, grey from column 50, one edge between.
Picture oneEdge()
{
    Picture picture;
    picture.width = 100;
    picture.height = 10;
    picture.rgb.assign(std::size_t{3} * 100 * 10, 0);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 50; x < picture.width; ++x) {
            std::fill_n(picture.at(x, y), 3, std::uint8_t{200});
        }
    }
    return picture;
}

struct Change {
    int x;
    int y;
    int channel;
    int value;  // the channel's new level
};

struct EdgeCase {
    const char* name;
    std::vector<Change> changes;
    int pixelsPerEdge;
    bool exact;
    bool matches;
    int faceDifferences;  // for the rule; for --exact, the differing pixels
    int edgeDifferences;
};

TEST(ReferenceRule, HoldsEachBoundOnOneEdge)
{
    const int rule = pixelsPerEdgeDifference;
    const int wire = wireframePixelsPerEdgeDifference;
    const EdgeCase cases[] = {
        {"unchanged", {}, rule, false, true, 0, 0},
        {"a face pixel off by the tolerance", {{70, 5, 1, 203}}, rule, false, true, 0, 0},
        {"a face pixel off by one level more", {{70, 5, 1, 196}}, rule, false, false, 1, 0},
        {"the blue channel alone off", {{70, 5, 2, 190}}, rule, false, false, 1, 0},
        {"one edge pixel, by any amount", {{50, 5, 0, 0}}, rule, false, true, 0, 1},
        {"two edge pixels, one over the allowance",
         {{50, 5, 0, 0}, {49, 3, 0, 255}},
         rule,
         false,
         false,
         0,
         2},
        {"two edge pixels under the wireframe's allowance",
         {{50, 5, 0, 0}, {49, 3, 0, 255}},
         wire,
         false,
         true,
         0,
         2},
        // A speck in a face makes an edge of its own in the fresh picture.
        {"a lone speck in a face", {{20, 5, 0, 255}}, rule, false, true, 0, 1},
        {"two specks in a face", {{20, 5, 0, 255}, {30, 2, 1, 255}}, rule, false, false, 0, 2},
        // The top and bottom rows, judged with one neighbouring row.
        {"a face pixel in the top row off", {{70, 0, 1, 190}}, rule, false, false, 1, 0},
        {"a face pixel in the bottom row off", {{70, 9, 2, 190}}, rule, false, false, 1, 0},
        {"an edge pixel in the top row", {{50, 0, 0, 0}}, rule, false, true, 0, 1},
        {"an edge pixel in the bottom row", {{49, 9, 0, 255}}, rule, false, true, 0, 1},
        // The middle one of three specks in a row is an edge only by the
        // row beside it.
        {"three specks along the top row",
         {{10, 0, 0, 255}, {11, 0, 0, 255}, {12, 0, 0, 255}},
         rule,
         false,
         false,
         0,
         3},
        {"three specks along the bottom row",
         {{10, 9, 0, 255}, {11, 9, 0, 255}, {12, 9, 0, 255}},
         rule,
         false,
         false,
         0,
         3},
        {"exact: unchanged", {}, rule, true, true, 0, 0},
        {"exact: one level in the bottom row", {{99, 9, 0, 199}}, rule, true, false, 1, 0},
        {"exact: one level in one pixel", {{70, 5, 1, 201}}, rule, true, false, 1, 0},
    };
    const Picture reference = oneEdge();
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Picture fresh = reference;
        for (const Change& change : c.changes) {
            fresh.at(change.x, change.y)[change.channel] = static_cast<std::uint8_t>(change.value);
        }
        Comparison result = c.exact ? compareExactly(reference, fresh)
                                    : compareByRule(reference, fresh, c.pixelsPerEdge);
        EXPECT_EQ(result.matches(), c.matches) << result.summary(reference, fresh);
        EXPECT_EQ(c.exact ? result.differingPixels : result.faceDifferences, c.faceDifferences);
        EXPECT_EQ(result.edgeDifferences, c.edgeDifferences);
        // The diff: the reference dimmed, each pixel that counts marked, red
        // in a face (and for every exact difference), yellow near an edge.
        ASSERT_EQ(result.diff.width, reference.width);
        EXPECT_EQ(result.diff.at(10, 1)[0], 0);
        EXPECT_EQ(result.diff.at(90, 1)[0], 200 / 4);
        const bool counted = c.faceDifferences + c.edgeDifferences > 0;
        for (const Change& change : counted ? c.changes : std::vector<Change>{}) {
            const std::uint8_t* marked = result.diff.at(change.x, change.y);
            bool edge = !c.exact && c.edgeDifferences > 0;
            EXPECT_EQ(marked[0], 255);
            EXPECT_EQ(marked[1], edge ? 255 : 0);
            EXPECT_EQ(marked[2], 0);
        }
    }
}

TEST(ReferenceRule, TellsAnotherSizeWithBothSizes)
{
    const Picture reference = oneEdge();
    Picture cropped = reference;
    cropped.height -= 1;
    cropped.rgb.resize(3u * static_cast<std::size_t>(cropped.width) * cropped.height);
    for (bool exact : {false, true}) {
        Comparison result =
            exact ? compareExactly(reference, cropped) : compareByRule(reference, cropped);
        EXPECT_FALSE(result.matches());
        EXPECT_EQ(result.summary(reference, cropped),
                  "sizes differ: reference 100x10, fresh 100x9");
        EXPECT_EQ(result.diff.width, 0) << "no diff image for pictures of two sizes";
    }
}

// The right half moved by (dx, dy) pixels, black where it left.
Picture withRightHalfMoved(const Picture& picture, int dx, int dy)
{
    Picture moved = picture;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = picture.width / 2; x < picture.width; ++x) {
            int sx = x - dx;
            int sy = y - dy;
            bool inside =
                sx >= picture.width / 2 && sx < picture.width && sy >= 0 && sy < picture.height;
            for (int c = 0; c < 3; ++c) {
                moved.at(x, y)[c] = inside ? picture.at(sx, sy)[c] : 0;
            }
        }
    }
    return moved;
}

struct Move {
    int dx;
    int dy;
};
const Move moves[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {3, 0}, {0, -4}};

// On the checked-in pictures: the start picture's flat copy has a pure red
// front face and fills the right half.
class ReferenceRuleOnPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        start = readPicture(referenceDir + "/start.png");
        ASSERT_GT(start.width, 0);
    }
    Picture start;
};

TEST_F(ReferenceRuleOnPictures, AcceptsTheSamePictureAndALevelOfRounding)
{
    EXPECT_TRUE(compareByRule(start, start).matches());
    EXPECT_TRUE(compareExactly(start, start).matches());
    Picture rounded = start;
    for (std::size_t i = 0; i < rounded.rgb.size(); ++i) {
        int level = rounded.rgb[i] + (i % 2 == 0 ? 1 : -1);
        rounded.rgb[i] = static_cast<std::uint8_t>(std::clamp(level, 0, 255));
    }
    Comparison result = compareByRule(start, rounded);
    EXPECT_TRUE(result.matches()) << result.summary(start, rounded);
    EXPECT_FALSE(compareExactly(start, rounded).matches());
}

TEST_F(ReferenceRuleOnPictures, CatchesAChangedColour)
{
    Picture changed = start;
    int red = 0;
    for (std::size_t i = 0; i < changed.rgb.size(); i += 3) {
        if (changed.rgb[i] == 255 && changed.rgb[i + 1] == 0 && changed.rgb[i + 2] == 0) {
            changed.rgb[i + 2] = 12;  // red becomes a barely bluer red
            ++red;
        }
    }
    ASSERT_GT(red, 1000) << "the start picture should show a red face";
    Comparison result = compareByRule(start, changed);
    EXPECT_FALSE(result.matches());
    EXPECT_GT(result.faceDifferences, 0);
}

TEST_F(ReferenceRuleOnPictures, CatchesTheFlatCopyMoved)
{
    const Picture pageWireframe = readPicture(webReferenceDir + "/wireframe.png");
    ASSERT_GT(pageWireframe.width, 0);
    for (const Picture* picture : {static_cast<const Picture*>(&start), &pageWireframe}) {
        SCOPED_TRACE(picture == &start ? "start" : "the page-made wireframe");
        for (const Move& move : moves) {
            Picture moved = withRightHalfMoved(*picture, move.dx, move.dy);
            Comparison result = compareByRule(*picture, moved);
            EXPECT_FALSE(result.matches()) << "moved by (" << move.dx << ", " << move.dy
                                           << "): " << result.summary(*picture, moved);
        }
    }
}

// The page's wireframe, drawn by SwiftShader, is the desktop's only within
// the wireframe's allowance, which still catches the flat copy moved.
TEST_F(ReferenceRuleOnPictures, ThePagesWireframeIsTheDesktopsWithinItsAllowance)
{
    const Picture desktop = readPicture(referenceDir + "/wireframe.png");
    const Picture page = readPicture(webReferenceDir + "/wireframe.png");
    ASSERT_GT(desktop.width, 0);
    ASSERT_GT(page.width, 0);
    Comparison result = compareByRule(desktop, page, wireframePixelsPerEdgeDifference);
    EXPECT_TRUE(result.matches()) << result.summary(desktop, page);
    EXPECT_FALSE(compareByRule(desktop, page).matches())
        << "the lines should differ by more than the rule's own allowance";
    for (const Move& move : moves) {
        Picture moved = withRightHalfMoved(page, move.dx, move.dy);
        Comparison near = compareByRule(desktop, moved, wireframePixelsPerEdgeDifference);
        EXPECT_FALSE(near.matches())
            << "moved by (" << move.dx << ", " << move.dy << "): " << near.summary(desktop, moved);
    }
}

}  // namespace
