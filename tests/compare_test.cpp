// velsidra-compare as the page's tests use it: its verdict and status for
// pictures that match or differ under each mode, the difference image it
// writes, and every way its input or the diff path can be wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <zlib.h>

#include "child_process.h"
#include "harness_paths.h"
#include "png_file.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string reference = VELSIDRA_REFERENCE_DIR;
const std::string webReference = VELSIDRA_WEB_REFERENCE_DIR;

struct CompareRun {
    int status;
    std::string out;
    std::string err;
    double seconds = 0.0;     // from its start to its end
    long residentKb = 0;      // the most it held at once (its maximum RSS)
    double cpuSeconds = 0.0;  // its user and system time
};

std::string contents(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

CompareRun compare(const std::vector<std::string>& args)
{
    ChildProcess child(VELSIDRA_COMPARE, args);
    CompareRun run;
    run.status = child.wait(60.0);
    run.out = child.out();
    run.err = child.err();
    return run;
}

// The same, run by GNU time, which waits for it (wait4) and writes its
// maximum RSS to `report`. Not measured from here: a child's RSS as the
// kernel keeps it starts from that of the process it was forked from,
// which for this test is about as large as the bound.
CompareRun measuredCompare(const std::vector<std::string>& args, const std::string& report,
                           double mostSeconds)
{
    std::vector<std::string> timed = {"-f", "%M %U %S", "-o", report, VELSIDRA_COMPARE};
    timed.insert(timed.end(), args.begin(), args.end());
    auto started = std::chrono::steady_clock::now();
    ChildProcess child("time", timed);
    CompareRun run;
    // Long enough to see by how much a run took too long.
    run.status = child.wait(std::max(2.0 * mostSeconds, 5.0));
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.out = child.out();
    run.err = child.err();
    // Its last line: before it GNU time says how a child that failed ended.
    std::string said = contents(report);
    std::string::size_type last = said.find_last_not_of('\n');
    last = said.rfind('\n', last == std::string::npos ? 0 : last);
    std::istringstream figures(said.substr(last == std::string::npos ? 0 : last + 1));
    double user = 0.0;
    double system = 0.0;
    figures >> run.residentKb >> user >> system;
    run.cpuSeconds = user + system;
    EXPECT_GT(run.residentKb, 0) << "no maximum RSS from GNU time in " << report;
    return run;
}

std::string bigEndian(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string chunk(const std::string& type, const std::string& data)
{
    std::string typed = type + data;
    auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
    return bigEndian(static_cast<std::uint32_t>(data.size())) + typed + bigEndian(crc);
}

// A PNG file, 8-bit RGB, of the size given and holding `data` (zlib's
// stream of its rows) in one IDAT chunk, every CRC right.
std::string pngFile(std::uint32_t width, std::uint32_t height, const std::string& data,
                    bool interlaced = false)
{
    std::string header = bigEndian(width) + bigEndian(height) + std::string("\x08\x02\0\0", 4) +
                         std::string(1, interlaced ? '\1' : '\0');
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", data) +
           chunk("IEND", "");
}

std::string compressed(const std::string& data)
{
    std::vector<Bytef> out(compressBound(static_cast<uLong>(data.size())));
    uLongf size = out.size();
    EXPECT_EQ(compress(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()),
                       static_cast<uLong>(data.size())),
              Z_OK);
    return {reinterpret_cast<const char*>(out.data()), size};
}

// The rows of `picture` in the order of PNG's interlaced passes, each with
// its filter byte (none).
std::string interlacedRows(const Picture& picture)
{
    struct Pass {
        int x, y, dx, dy;
    };
    const Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::string rows;
    for (const Pass& pass : passes) {
        for (int y = pass.y; y < picture.height && pass.x < picture.width; y += pass.dy) {
            rows += '\0';
            for (int x = pass.x; x < picture.width; x += pass.dx) {
                rows.append(reinterpret_cast<const char*>(picture.at(x, y)), 3);
            }
        }
    }
    return rows;
}

// zlib's stream of `width` x `height` black pixels with each row's filter
// byte, made without holding them: one deflate block of `rowsAtOnce` rows,
// repeated. A valid 20000 x 20000 PNG this way is about 1.1 MB.
std::string blackRows(std::uint32_t width, std::uint32_t height, std::uint32_t rowsAtOnce)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<Bytef> rows((3 * std::size_t{width} + 1) * rowsAtOnce, 0);
    std::vector<Bytef> block(deflateBound(&stream, static_cast<uLong>(rows.size())) + 16);
    stream.next_in = rows.data();
    stream.avail_in = static_cast<uInt>(rows.size());
    stream.next_out = block.data();
    stream.avail_out = static_cast<uInt>(block.size());
    // A sync flush ends the block on a byte boundary, so copies of it can
    // follow one another; each starts by repeating the zero before it.
    EXPECT_EQ(deflate(&stream, Z_SYNC_FLUSH), Z_OK);
    EXPECT_EQ(stream.avail_in, 0u);
    std::string once(reinterpret_cast<const char*>(block.data()), stream.total_out);
    deflateEnd(&stream);
    std::string data = "\x78\x01";
    for (std::uint32_t done = 0; done < height; done += rowsAtOnce) {
        data += once;
    }
    // A last, empty block; then Adler-32 of all those zeros (A stays 1).
    data += std::string("\x03\x00", 2);
    std::uint64_t bytes = (3 * std::uint64_t{width} + 1) * height;
    data += bigEndian(static_cast<std::uint32_t>(((bytes % 65521) << 16) | 1));
    return data;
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
        ASSERT_FALSE(dir.empty());
        std::ofstream(dir / "text.png") << "not a picture\n";
        std::string png = contents(reference + "/start.png");
        std::ofstream(dir / "truncated.png", std::ios::binary) << png.substr(0, png.size() / 2);
        fs::create_directory(dir / "folder");
        std::ofstream(dir / "kept.png") << "kept";
        fs::copy_file(reference + "/start.png", dir / "start.png");
        Picture picture;
        std::string error;
        ASSERT_TRUE(readPng(reference + "/start.png", picture, error)) << error;
        std::ofstream(dir / "interlaced.png", std::ios::binary)
            << pngFile(360, 360, compressed(interlacedRows(picture)), true);
        for (std::size_t i = 0; i < picture.rgb.size(); i += 3) {
            picture.rgb[i] |= 7;
            picture.rgb[i + 1] |= 3;
            picture.rgb[i + 2] |= 7;
        }
        ASSERT_TRUE(writePng(at("low-bits.png"), picture, error)) << error;
        picture.at(180, 180)[1] ^= 4;
        ASSERT_TRUE(writePng(at("sixth-green-bit.png"), picture, error)) << error;
        // Red and blue with unequal low bits set: 4 of red's and 3 of
        // blue's, and the other way round.
        for (bool redFour : {true, false}) {
            ASSERT_TRUE(readPng(reference + "/start.png", picture, error)) << error;
            for (std::size_t i = 0; i < picture.rgb.size(); i += 3) {
                picture.rgb[i] |= redFour ? 15 : 7;
                picture.rgb[i + 1] |= 3;
                picture.rgb[i + 2] |= redFour ? 7 : 15;
            }
            const char* name = redFour ? "red-4-blue-3.png" : "red-3-blue-4.png";
            ASSERT_TRUE(writePng(at(name), picture, error)) << error;
        }

        // Pictures that are not what they claim, or claim too much.
        std::ofstream(dir / "bomb.png", std::ios::binary)
            << pngFile(100000, 100000, compressed(std::string(1, '\0')));
        std::ofstream(dir / "20000.png", std::ios::binary)
            << pngFile(20000, 20000, blackRows(20000, 20000, 100));
        std::ofstream(dir / "16384.png", std::ios::binary)
            << pngFile(largestPictureSide, largestPictureSide,
                       blackRows(largestPictureSide, largestPictureSide, 64));
        std::ofstream(dir / "short-data.png", std::ios::binary)
            << pngFile(largestPictureSide, largestPictureSide, compressed(std::string(1, '\0')));
        std::ofstream(dir / "tall.png", std::ios::binary)
            << pngFile(1, 100000, compressed(std::string(1, '\0')));
        std::ofstream(dir / "wide.png", std::ios::binary)
            << pngFile(100000, 1, compressed(std::string(1, '\0')));
        ASSERT_EQ(mkfifo(at("fifo.png").c_str(), 0600), 0) << std::strerror(errno);
        std::ofstream(dir / "zero.png", std::ios::binary)
            << pngFile(0, 5, compressed(std::string(5, '\0')));
        std::ofstream(dir / "bad-data.png", std::ios::binary) << pngFile(4, 4, "not a zlib stream");
        std::ofstream(dir / "short-header.png", std::ios::binary) << png.substr(0, 20);
        std::ofstream(dir / "no-end.png", std::ios::binary) << png.substr(0, png.size() - 12);
        std::string flipped = png;
        std::string::size_type data = flipped.find("IDAT") + 4 + 10;
        flipped[data] = static_cast<char>(flipped[data] ^ 0x01);
        std::ofstream(dir / "bad-crc.png", std::ios::binary) << flipped;
        for (int side : {largestPictureSide, largestPictureSide + 1}) {
            for (bool wide : {true, false}) {
                Picture line;
                line.width = wide ? side : 1;
                line.height = wide ? 1 : side;
                line.rgb.assign(3 * static_cast<std::size_t>(side), 40);
                std::string name = std::to_string(line.width) + "x" + std::to_string(line.height);
                ASSERT_TRUE(writePng(at(name + ".png"), line, error)) << error;
            }
        }
    }
    std::string at(const std::string& name) const { return (dir / name).string(); }
    ScratchFolder scratch{"velsidra-compare-test.XXXXXX"};
    const fs::path& dir = scratch.path();
};

struct VerdictCase {
    const char* name;
    std::vector<std::string> options;
    std::string reference;
    std::string fresh;
    int status;
    const char* says;  // what the line on standard output starts with
    // Where a bad picture could make it slow or big: the most it may take.
    double mostSeconds = 0.0;
    long mostMb = 0;
    // When set, no slower than this many times what decoding the two
    // pictures takes (and a little for starting a process).
    double timesDecoding = 0.0;
};

// The processor time reading every row of each picture takes here, as the
// compare command reads them: unlike the time on the clock, the same
// however busy the machine is.
double secondsToDecode(const std::vector<std::string>& paths)
{
    std::clock_t started = std::clock();
    for (const std::string& path : paths) {
        PngRows rows;
        std::string error;
        EXPECT_TRUE(openPngRows(path, rows, error)) << path << ": " << error;
        std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(rows.width));
        for (int y = 0; y < rows.height && rows.decoder; ++y) {
            EXPECT_TRUE(readPngRow(rows, row.data(), error)) << path << ": " << error;
        }
    }
    return static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
}

// The bounds a case sets, measured on its run (and printed, for the log).
void expectWithinBounds(const CompareRun& run, double mostSeconds, long mostMb)
{
    EXPECT_LT(run.seconds, mostSeconds) << "took " << run.seconds << " s";
    EXPECT_LT(run.residentKb, mostMb * 1024) << "held " << run.residentKb << " kB";
    std::printf("  %.3f s, %ld kB resident at most\n", run.seconds, run.residentKb);
}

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
        {"another view", {}, start, reference + "/turned.png", 1, "differs: ", 0.5, 20},
        {"the same picture interlaced, exact",
         {"--exact"},
         start,
         at("interlaced.png"),
         0,
         "matches: 0 pixels differ,"},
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
        {"low bits set, 1,1,1 bits exact, the fewest",
         {"--exact", "--bits", "1,1,1"},
         start,
         at("low-bits.png"),
         0,
         "matches: "},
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
        {"a header claiming 100000x100000, said from the headers",
         {},
         at("bomb.png"),
         start,
         1,
         "differs: sizes differ: reference 100000x100000, fresh 360x360",
         0.5,
         20},
        {"a whole 20000x20000 picture, said from the headers",
         {"--exact"},
         start,
         at("20000.png"),
         1,
         "differs: sizes differ: reference 360x360, fresh 20000x20000",
         0.5,
         20},
        {"red's low 4 bits and blue's low 3 set, 4,6,5 bits exact",
         {"--exact", "--bits", "4,6,5"},
         start,
         at("red-4-blue-3.png"),
         0,
         "matches: 0 pixels differ,"},
        {"red's low 4 bits and blue's low 3 set, 5,6,4 bits exact",
         {"--exact", "--bits", "5,6,4"},
         start,
         at("red-4-blue-3.png"),
         1,
         "differs: "},
        {"red's low 3 bits and blue's low 4 set, 5,6,4 bits under the rule",
         {"--bits", "5,6,4"},
         start,
         at("red-3-blue-4.png"),
         0,
         "matches: 0 pixels differ inside faces"},
        {"red's low 3 bits and blue's low 4 set, 4,6,5 bits exact",
         {"--bits=4,6,5", "--exact"},
         start,
         at("red-3-blue-4.png"),
         1,
         "differs: "},
        {"the largest picture read, 16384 wide",
         {"--exact"},
         at("16384x1.png"),
         at("16384x1.png"),
         0,
         "matches: "},
        {"the largest picture read, 16384 tall",
         {},
         at("1x16384.png"),
         at("1x16384.png"),
         0,
         "matches: "},
        {"two whole 16384x16384 pictures, held a few rows at a time",
         {},
         at("16384.png"),
         at("16384.png"),
         0,
         "matches: 0 pixels differ inside faces",
         60.0,
         64,
         1.15},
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
        bool bounded = c.mostSeconds > 0.0;
        CompareRun run = bounded ? measuredCompare(args, at("rss"), c.mostSeconds) : compare(args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_EQ(run.out.rfind(c.says, 0), 0u) << run.out;
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line: " << run.out;
        EXPECT_EQ(run.err, "");
        if (bounded) {
            expectWithinBounds(run, c.mostSeconds, c.mostMb);
        }
        if (c.timesDecoding > 0.0) {
            double decoding = secondsToDecode({c.reference, c.fresh});
            EXPECT_LT(run.cpuSeconds, c.timesDecoding * decoding + 0.2)
                << "its processor time " << run.cpuSeconds << " s; "
                << "decoding the two takes " << decoding << " s";
            std::printf("  %.3f s of processor time; decoding the two takes %.3f s\n",
                        run.cpuSeconds, decoding);
        }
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

    // A name with a line break in it is named escaped, on the one line.
    run = compare({"--diff", at("new\n.png"), start, reference + "/turned.png"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(fs::exists(dir / "new\n.png"));
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
    EXPECT_NE(run.out.find("; diff image " + at("new\\n.png") + "\n"), std::string::npos)
        << run.out;
}

std::vector<std::string> listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A diff larger than the file size limit allows is said as a write that
// failed, after the verdict, and leaves nothing behind.
TEST_F(Compare, SaysADiffPastTheFileSizeLimit)
{
    const std::string start = reference + "/start.png";
    fs::create_directory(dir / "limited");
    ChildProcess child("sh", {"-c", "ulimit -f 1 && exec \"$0\" \"$@\"", VELSIDRA_COMPARE, "--diff",
                              at("limited/diff.png"), start, reference + "/turned.png"});
    int status = child.wait(60.0);
    EXPECT_EQ(status, 2) << child.err();
    EXPECT_EQ(child.out().rfind("differs: ", 0), 0u) << child.out();
    EXPECT_NE(child.err().find("--diff " + at("limited/diff.png") + ": File too large"),
              std::string::npos)
        << child.err();
    EXPECT_EQ(listing(dir / "limited"), std::vector<std::string>{});
}

// The temporary file beside the diff has a longer name than the diff's;
// written under the longest names a folder allows, it is still made, and
// gone after.
TEST_F(Compare, WritesTheDiffUnderTheLongestNames)
{
    const std::string start = reference + "/start.png";
    fs::create_directory(dir / "long");
    for (std::size_t length : {248u, 249u, 255u}) {
        SCOPED_TRACE(std::to_string(length) + "-byte name");
        std::string name(length - 4, 'd');
        name += ".png";
        CompareRun run =
            compare({"--diff", (dir / "long" / name).string(), start, reference + "/turned.png"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(listing(dir / "long"), std::vector<std::string>{name});
        Picture diff;
        std::string error;
        EXPECT_TRUE(readPng((dir / "long" / name).string(), diff, error)) << error;
        fs::remove(dir / "long" / name);
    }
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;  // in the one line on standard error
    double mostSeconds = 0.0;
    long mostMb = 0;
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
        {"a value for --exact",
         {"--exact=1", start, start},
         "--exact takes no value (got '--exact=1')"},
        {"a value for --wireframe", {"--wireframe=", start, start}, "--wireframe takes no value"},
        {"a value for --help", {"--help=all"}, "--help takes no value"},
        {"a value for --version", {"--version=1"}, "--version takes no value"},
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
        // What was typed is repeated escaped: one line, and nothing sent to
        // the terminal; a backslash is doubled, so none is taken for one.
        {"a line break in a picture's name",
         {at("missing\nvelsidra-compare: matches.png"), start},
         "missing\\nvelsidra-compare: matches.png: No such file"},
        {"an escape sequence and a backslash in a picture's name",
         {start, at("\x1b[2J\\n.png")},
         "/\\x1b[2J\\\\n.png: No such file"},
        {"an escape sequence in an option", {"--\x1b[2J", start, start}, "'--\\x1b[2J'"},
        {"a tab in --bits", {"--bits", "5,6,\t5", start, start}, "(got '5,6,\\t5')"},
        {"a line break in --diff's name",
         {"--diff", at("none\n/diff.png"), start, turned},
         "none\\n/diff.png: "},
        {"a text file", {start, at("text.png")}, "text.png: not a PNG file"},
        {"a truncated PNG",
         {at("truncated.png"), start},
         "truncated.png: truncated: the file ends inside its IDAT chunk"},
        {"a PNG cut inside its header",
         {start, at("short-header.png")},
         "short-header.png: truncated: the file ends inside its header, after 20 bytes"},
        {"a PNG without its end",
         {at("no-end.png"), start},
         "no-end.png: truncated: the file ends after"},
        {"a PNG with a bad CRC",
         {at("bad-crc.png"), start},
         "bad-crc.png: bad CRC in its IDAT chunk"},
        {"a PNG with no pixels",
         {at("zero.png"), start},
         "zero.png: bad header: it claims 0x5 pixels"},
        {"a PNG whose data is not zlib's",
         {at("bad-data.png"), at("bad-data.png")},
         "bad-data.png: cannot be decoded: "},
        {"a header claiming 100000x100000",
         {at("bomb.png"), at("bomb.png")},
         "bomb.png: claims 100000x100000 pixels, more than the 16384 on a side",
         0.5,
         20},
        {"a whole 20000x20000 picture",
         {at("20000.png"), at("20000.png")},
         "20000.png: claims 20000x20000 pixels",
         0.5,
         20},
        {"a picture one pixel wider than the largest",
         {at("16385x1.png"), at("16385x1.png")},
         "16385x1.png: claims 16385x1 pixels"},
        {"a picture one pixel taller than the largest",
         {at("1x16385.png"), at("1x16385.png")},
         "1x16385.png: claims 1x16385 pixels"},
        {"a tall header, 1x100000",
         {at("tall.png"), at("tall.png")},
         "tall.png: claims 1x100000 pixels, more than the 16384 on a side",
         0.5,
         20},
        {"a wide header, 100000x1",
         {at("wide.png"), at("wide.png")},
         "wide.png: claims 100000x1 pixels, more than the 16384 on a side",
         0.5,
         20},
        {"a header claiming 16384x16384 over a few bytes of data",
         {at("short-data.png"), at("short-data.png")},
         "short-data.png: truncated: its image data ends after 0 of the 16384 rows",
         0.5,
         20},
        {"a FIFO", {at("fifo.png"), start}, "fifo.png: not a regular file", 0.5, 20},
        {"a folder", {at("folder"), start}, "folder: not a regular file"},
        {"a diff into a folder that is not there",
         {"--diff", at("none/diff.png"), start, turned},
         "none/diff.png: "},
        {"a diff under a name too long for a folder",
         {"--diff", at(std::string(252, 'd') + ".png"), start, turned},
         ".png: File name too long"},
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
        bool bounded = c.mostSeconds > 0.0;
        CompareRun run =
            bounded ? measuredCompare(c.args, at("rss"), c.mostSeconds) : compare(c.args);
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_EQ(run.err.rfind("velsidra-compare: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_EQ(run.out, "");
        if (bounded) {
            expectWithinBounds(run, c.mostSeconds, c.mostMb);
        }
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
        EXPECT_NE(run.out.find("--version"), std::string::npos);
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(Compare, AnswersVersion)
{
    // Pictures given beside it are not read.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"--version", "absent.png", "absent.png"}}) {
        CompareRun run = compare(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "velsidra-compare " VELSIDRA_PROJECT_VERSION "\n");
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
