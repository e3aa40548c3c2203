// velsidra-compare as the page's tests use it: its verdict and status for
// pictures that match or differ under each mode, the difference image it
// writes, and every way its input or the diff path can be wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness_paths.h"
#include "png_file.h"

namespace {

namespace fs = std::filesystem;

const std::string reference = VELSIDRA_REFERENCE_DIR;
const std::string webReference = VELSIDRA_WEB_REFERENCE_DIR;

struct CompareRun {
    int status;
    std::string out;
    std::string err;
};

CompareRun compare(const std::vector<std::string>& args)
{
    ChildProcess child(VELSIDRA_COMPARE, args);
    CompareRun run;
    run.status = child.wait(60.0);
    run.out = child.out();
    run.err = child.err();
    return run;
}

std::string contents(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A scratch folder holding a text file, a truncated PNG, a folder, a file
// standing where a diff may go, and the start picture as a screen with
// fewer bits to a channel could show it: its low bits all set (up to 7
// levels off, beyond the rule's tolerance), and that again with one bit
// more of one pixel's green changed.
class Compare : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "velsidra-compare-test.XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
        std::ofstream(dir / "text.png") << "not a picture\n";
        std::string png = contents(reference + "/start.png");
        std::ofstream(dir / "truncated.png", std::ios::binary) << png.substr(0, png.size() / 2);
        fs::create_directory(dir / "folder");
        std::ofstream(dir / "kept.png") << "kept";
        fs::copy_file(reference + "/start.png", dir / "start.png");
        Picture picture;
        std::string error;
        ASSERT_TRUE(readPng(reference + "/start.png", picture, error)) << error;
        for (std::size_t i = 0; i < picture.rgb.size(); i += 3) {
            picture.rgb[i] |= 7;
            picture.rgb[i + 1] |= 3;
            picture.rgb[i + 2] |= 7;
        }
        ASSERT_TRUE(writePng(at("low-bits.png"), picture, error)) << error;
        picture.at(180, 180)[1] ^= 4;
        ASSERT_TRUE(writePng(at("sixth-green-bit.png"), picture, error)) << error;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string at(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

struct VerdictCase {
    const char* name;
    std::vector<std::string> options;
    std::string reference;
    std::string fresh;
    int status;
    const char* says;  // what the line on standard output starts with
};

TEST_F(Compare, GivesTheVerdictOfEachModeWithItsStatus)
{
    const std::string start = reference + "/start.png";
    const std::string pageStart = webReference + "/start.png";
    const std::string wireframe = reference + "/wireframe.png";
    const std::string pageWireframe = webReference + "/wireframe.png";
    const VerdictCase cases[] = {
        {"the same picture", {}, start, start, 0, "matches: 0 pixels differ inside faces"},
        {"the same picture, exact", {"--exact"}, start, start, 0, "matches: 0 pixels differ,"},
        {"the page's start under the rule", {}, start, pageStart, 0, "matches: "},
        {"the page's start, exact", {"--exact"}, start, pageStart, 1, "differs: "},
        {"another view", {}, start, reference + "/turned.png", 1, "differs: "},
        {"the page's wireframe under the rule", {}, wireframe, pageWireframe, 1, "differs: "},
        {"the page's wireframe, its allowance",
         {"--wireframe"},
         wireframe,
         pageWireframe,
         0,
         "matches: 0 pixels differ inside faces"},
        {"low bits set, under the rule", {}, start, at("low-bits.png"), 1, "differs: "},
        {"low bits set, exact", {"--exact"}, start, at("low-bits.png"), 1, "differs: "},
        {"low bits set, 5,6,5 bits under the rule",
         {"--bits", "5,6,5"},
         start,
         at("low-bits.png"),
         0,
         "matches: 0 pixels differ inside faces"},
        {"low bits set, 5,6,5 bits exact",
         {"--bits=5,6,5", "--exact"},
         start,
         at("low-bits.png"),
         0,
         "matches: 0 pixels differ,"},
        {"low bits set, 8,8,8 bits exact",
         {"--exact", "--bits", "8,8,8"},
         start,
         at("low-bits.png"),
         1,
         "differs: "},
        {"green's sixth bit changed, 5,6,5 bits exact",
         {"--exact", "--bits", "5,6,5"},
         start,
         at("sixth-green-bit.png"),
         1,
         "differs: 1 pixels differ, by up to 4 levels"},
        {"green's sixth bit changed, 5,5,5 bits exact",
         {"--exact", "--bits", "5,5,5"},
         start,
         at("sixth-green-bit.png"),
         0,
         "matches: "},
        {"another size",
         {},
         start,
         reference + "/resized.png",
         1,
         "differs: sizes differ: reference 360x360, fresh 540x300"},
        {"another size, exact",
         {"--exact"},
         start,
         reference + "/resized.png",
         1,
         "differs: sizes differ"},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {c.reference, c.fresh});
        CompareRun run = compare(args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_EQ(run.out.rfind(c.says, 0), 0u) << run.out;
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line: " << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(Compare, WritesTheDiffOnlyWhereThePicturesDiffer)
{
    const std::string start = reference + "/start.png";
    // Differing: a file there is replaced by the diff, the size of the
    // reference, and the line names it.
    CompareRun run = compare({"--diff", at("kept.png"), start, reference + "/turned.png"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("diff image " + at("kept.png")), std::string::npos) << run.out;
    Picture diff;
    std::string error;
    ASSERT_TRUE(readPng(at("kept.png"), diff, error)) << error;
    EXPECT_EQ(diff.width, 360);
    EXPECT_EQ(diff.height, 360);
    // Each pixel is a mark, red in a face or yellow near an edge, or the
    // reference dimmed to a quarter; another view has faces that differ.
    int red = 0;
    int other = 0;
    for (int y = 0; y < diff.height; ++y) {
        for (int x = 0; x < diff.width; ++x) {
            const std::uint8_t* p = diff.at(x, y);
            bool yellow = p[0] == 255 && p[1] == 255 && p[2] == 0;
            if (p[0] == 255 && p[1] == 0 && p[2] == 0) {
                ++red;
            } else if (!yellow && (p[0] > 63 || p[1] > 63 || p[2] > 63)) {
                ++other;
            }
        }
    }
    EXPECT_GT(red, 1000);
    EXPECT_EQ(other, 0);

    // Matching, or of two sizes: nothing is written, what is there stays.
    std::ofstream(dir / "kept.png", std::ios::trunc) << "kept";
    for (const std::string& fresh : {start, reference + "/resized.png"}) {
        run = compare({"--diff=" + at("kept.png"), start, fresh});
        EXPECT_NE(run.status, 2) << run.err;
        EXPECT_EQ(contents(dir / "kept.png"), "kept");
        EXPECT_EQ(run.out.find("diff image"), std::string::npos) << run.out;
    }
    run = compare({"--diff", at("new.png"), start, start});
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(dir / "new.png"));
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;  // in the one line on standard error
};

TEST_F(Compare, RefusesBadInputInOneLineWithStatusTwo)
{
    const std::string start = reference + "/start.png";
    const std::string turned = reference + "/turned.png";
    const ErrorCase cases[] = {
        {"no pictures", {}, "want two pictures"},
        {"one picture", {start}, "want two pictures"},
        {"three pictures", {start, start, start}, "want two pictures"},
        {"an unknown option", {"--fuzzy", start, start}, "unknown option '--fuzzy'"},
        {"two modes", {"--exact", "--wireframe", start, start}, "cannot be given together"},
        {"--bits without a value", {start, start, "--bits"}, "--bits needs R,G,B"},
        {"--bits of 9",
         {"--bits", "9,6,5", start, start},
         "--bits wants R,G,B, three numbers from 1 to 8 (got '9,6,5')"},
        {"--bits of 0", {"--bits=5,0,5", start, start}, "(got '5,0,5')"},
        {"--bits of 10", {"--bits", "10,6,5", start, start}, "(got '10,6,5')"},
        {"--bits of two", {"--bits", "5,6", start, start}, "(got '5,6')"},
        {"--bits of four", {"--bits", "5,6,5,1", start, start}, "(got '5,6,5,1')"},
        {"--bits of letters", {"--bits", "r,g,b", start, start}, "(got 'r,g,b')"},
        {"--bits empty", {"--bits=", start, start}, "(got '')"},
        {"--bits with a space", {"--bits", "5, 6,5", start, start}, "(got '5, 6,5')"},
        {"--diff without a file", {start, start, "--diff"}, "--diff needs a file name"},
        {"--diff to standard output", {"--diff", "-", start, turned}, "--diff needs a file name"},
        {"a missing reference", {at("missing.png"), start}, "missing.png: No such file"},
        {"a missing fresh picture", {start, at("missing.png")}, "missing.png: No such file"},
        {"a text file", {start, at("text.png")}, "text.png: not a PNG file"},
        {"a truncated PNG", {at("truncated.png"), start}, "truncated.png: "},
        {"a folder", {at("folder"), start}, "folder: not a regular file"},
        {"a diff into a folder that is not there",
         {"--diff", at("none/diff.png"), start, turned},
         "none/diff.png: "},
        {"a diff over a folder", {"--diff", at("folder"), start, turned}, "--diff "},
        {"a diff over a device", {"--diff", "/dev/null", start, turned}, "--diff /dev/null: "},
        {"a diff over the reference",
         {"--diff", at("start.png"), at("start.png"), turned},
         "is one of the pictures compared"},
        {"a diff over the fresh picture",
         {"--diff", at("start.png"), turned, at("start.png")},
         "is one of the pictures compared"},
    };
    const std::string startBytes = contents(dir / "start.png");
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        CompareRun run = compare(c.args);
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_EQ(run.err.rfind("velsidra-compare: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(contents(dir / "start.png"), startBytes);
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST_F(Compare, AnswersHelp)
{
    for (const char* option : {"--help", "-h"}) {
        CompareRun run = compare({option});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("usage: velsidra-compare ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("Exit status: 0 they match; 1 they differ; 2 "), std::string::npos);
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
