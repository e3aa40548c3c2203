// velsidra-compare: two PNG files judged as the tests judge pictures, by
// the reference rule or byte for byte, with the difference image written
// where they differ. The page's tests run it on their screenshots.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "output_file.h"
#include "png_file.h"
#include "reference_rule.h"
#include "shown.h"

namespace {

const char* const usage =
    "usage: velsidra-compare [--exact | --wireframe] [--bits R,G,B] [--diff FILE.png]\n"
    "                        REFERENCE FRESH\n"
    "\n"
    "Compares the PNG picture FRESH with REFERENCE and prints one line saying\n"
    "whether it matches and what differs.\n"
    "\n"
    "  (default)        the reference rule: each channel within 3 levels inside\n"
    "                   faces, and one pixel in 1000 near edges allowed to differ\n"
    "                   by any amount\n"
    "  --wireframe      the same rule with one edge pixel in 400 allowed, for a\n"
    "                   wireframe drawn by another rasteriser\n"
    "  --exact          every byte of every pixel the same\n"
    "  --bits R,G,B     judge only the top R, G and B bits (each 1 to 8) of each\n"
    "                   pixel's red, green and blue in both pictures: 5,6,5 holds\n"
    "                   a 16-bit screen's picture to an 8-bit reference (with\n"
    "                   --exact, exactly)\n"
    "  --diff FILE.png  where the two differ (at one size), write the reference\n"
    "                   dimmed with the differing pixels marked (red inside faces,\n"
    "                   yellow near edges): a file there is replaced, a link to one\n"
    "                   written through, anything else refused; nothing is written\n"
    "                   when they match\n"
    "  --help           print this text\n"
    "  --version        print the version\n"
    "\n"
    "Pictures of two sizes differ, as their headers say, and neither is decoded.\n"
    "A picture claiming more than 16384 pixels on a side is not read. The two are\n"
    "read a row at a time, so a comparison holds a few rows of each; a picture\n"
    "whose data ends before the rows its header claims is said to be truncated.\n"
    "\n"
    "Exit status: 0 they match; 1 they differ; 2 bad command line, a picture that\n"
    "cannot be read, or a difference image that cannot be written.\n";

static_assert(largestPictureSide == 16384, "the usage names the largest picture read");

enum class Mode { rule, wireframe, exact };

struct Options {
    Mode mode = Mode::rule;  // rule: neither --exact nor --wireframe given
    int bits[3] = {8, 8, 8};
    std::string diff;
    std::vector<std::string> pictures;
};

// What it repeats of the command line (the pictures' and --diff's names,
// an option) is shown escaped, so the message stays one line.
int fail(const std::string& message)
{
    std::fprintf(stderr, "velsidra-compare: %s\n", shown(message).c_str());
    return 2;
}

bool setMode(Options& options, Mode mode, std::string& error)
{
    if (options.mode != Mode::rule && options.mode != mode) {
        error = "--exact and --wireframe cannot be given together";
        return false;
    }
    options.mode = mode;
    return true;
}

// A flag of ours given a value, as in --exact=1.
bool takesNoValue(const std::string& arg)
{
    std::string::size_type equals = arg.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    std::string name = arg.substr(0, equals);
    return name == "--exact" || name == "--wireframe" || name == "--help" || name == "--version";
}

// "R,G,B", each a whole number from 1 to 8.
bool parseBits(const std::string& value, int (&bits)[3])
{
    std::size_t at = 0;
    for (int c = 0; c < 3; ++c) {
        if (at >= value.size() || value[at] < '1' || value[at] > '8') {
            return false;
        }
        bits[c] = value[at] - '0';
        ++at;
        if (c < 2) {
            if (at >= value.size() || value[at] != ',') {
                return false;
            }
            ++at;
        }
    }
    return at == value.size();
}

// The project's, from data/changelog (cmake/version.cmake).
const char* const version = VELSIDRA_VERSION;

// Returns false with `error` set for a bad command line; `answer` set to
// the text to print instead when --help or --version was asked for.
bool parse(int argc, char** argv, Options& options, const char*& answer, std::string& error)
{
    bool operandsOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (operandsOnly || arg == "-" || arg.empty() || arg[0] != '-') {
            options.pictures.push_back(arg);
        } else if (arg == "--") {
            operandsOnly = true;
        } else if (takesNoValue(arg)) {
            error = arg.substr(0, arg.find('=')) + " takes no value (got '" + arg + "')";
            return false;
        } else if (arg == "--help" || arg == "-h") {
            answer = usage;
            return true;
        } else if (arg == "--version") {
            answer = version;
            return true;
        } else if (arg == "--exact") {
            if (!setMode(options, Mode::exact, error)) {
                return false;
            }
        } else if (arg == "--wireframe") {
            if (!setMode(options, Mode::wireframe, error)) {
                return false;
            }
        } else if (arg == "--diff" || arg.compare(0, 7, "--diff=") == 0) {
            std::string value;
            if (arg == "--diff") {
                if (i + 1 >= argc) {
                    error = "--diff needs a file name";
                    return false;
                }
                value = argv[++i];
            } else {
                value = arg.substr(7);
            }
            if (value.empty()) {
                error = "--diff needs a file name";
                return false;
            }
            if (value == "-") {
                error = "--diff needs a file name (standard output carries the verdict)";
                return false;
            }
            options.diff = value;
        } else if (arg == "--bits" || arg.compare(0, 7, "--bits=") == 0) {
            std::string value;
            if (arg == "--bits") {
                if (i + 1 >= argc) {
                    error = "--bits needs R,G,B, three numbers from 1 to 8";
                    return false;
                }
                value = argv[++i];
            } else {
                value = arg.substr(7);
            }
            if (!parseBits(value, options.bits)) {
                error = "--bits wants R,G,B, three numbers from 1 to 8 (got '" + value + "')";
                return false;
            }
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    if (options.pictures.size() != 2) {
        error = "want two pictures, REFERENCE and FRESH (got " +
                std::to_string(options.pictures.size()) + "); see --help";
        return false;
    }
    return true;
}

// `picture`'s size as its header gives it, no pixels.
bool readSize(const std::string& path, Picture& picture, std::string& error)
{
    if (!readPngSize(path, picture.width, picture.height, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool openRows(const std::string& path, PngRows& rows, std::string& error)
{
    if (!openPngRows(path, rows, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// The rows of `rows` as they are judged: only the top bits --bits keeps
// (without it, all 8 of each channel: the pictures as they are).
ReadRow judgedRows(PngRows& rows, const std::string& path, const Options& options)
{
    return [&rows, &path, &options](std::uint8_t* row, std::string& error) {
        if (!readPngRow(rows, row, error)) {
            error = path + ": " + error;
            return false;
        }
        keepTopBits(row, static_cast<std::size_t>(rows.width), options.bits);
        return true;
    };
}

// A comparison that is writing its difference image leaves it in a file
// beside the diff's until the verdict; a signal that ends the process takes
// that file with it.
void onSignal(int signal)
{
    removeTemporaryFileNow();
    _exit(128 + signal);
}

// Caught, so that a write past the file size limit fails with EFBIG and is
// said like any other.
void onFileTooLarge(int /*unused*/) {}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first;
    struct stat second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    const char* answer = nullptr;
    std::string error;
    if (!parse(argc, argv, options, answer, error)) {
        return fail(error);
    }
    if (answer != nullptr) {
        if (answer == version) {
            std::printf("velsidra-compare %s\n", version);
        } else {
            std::fputs(answer, stdout);
        }
        return 0;
    }
    const std::string& referencePath = options.pictures[0];
    const std::string& freshPath = options.pictures[1];
    if (!options.diff.empty()) {
        // Before any work, so a bad path is said whatever the pictures hold;
        // and never over one of the pictures being compared.
        OutputTarget target;
        if (!findOutput(options.diff, target, error)) {
            return fail("--diff " + options.diff + ": " + error);
        }
        if (sameFile(target.file, referencePath) || sameFile(target.file, freshPath)) {
            return fail("--diff " + options.diff + ": is one of the pictures compared");
        }
    }
    // Sizes that differ are said from the headers alone, whatever the
    // pictures claim: nothing is decoded that could not match.
    Picture reference;
    Picture fresh;
    if (!readSize(referencePath, reference, error) || !readSize(freshPath, fresh, error)) {
        return fail(error);
    }
    if (reference.width != fresh.width || reference.height != fresh.height) {
        std::printf("differs: %s\n", Comparison().summary(reference, fresh).c_str());
        return 1;
    }
    PngRows referenceRows;
    PngRows freshRows;
    if (!openRows(referencePath, referenceRows, error) || !openRows(freshPath, freshRows, error)) {
        return fail(error);
    }
    const ReadRow readReference = judgedRows(referenceRows, referencePath, options);
    const ReadRow readFresh = judgedRows(freshRows, freshPath, options);
    const bool exact = options.mode == Mode::exact;
    const int pixelsPerEdge = options.mode == Mode::wireframe ? wireframePixelsPerEdgeDifference
                                                              : pixelsPerEdgeDifference;
    const int width = reference.width;
    const int height = reference.height;
    Comparison result;
    // Without --diff no difference image is made at all. With it, its rows
    // are written as they are judged, into the file that replaces the
    // diff's only once it is whole and the pictures differ.
    bool judged = false;
    bool read = true;  // false: a picture could not be read, `error` says why
    std::string diffError;
    bool diffWritten = false;
    if (!options.diff.empty()) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            sigaction(signal, &action, nullptr);
        }
        action.sa_handler = onFileTooLarge;
        sigaction(SIGXFSZ, &action, nullptr);
        diffWritten = writeOutput(
            options.diff,
            [&](int fd, std::string& why) {
                judged = true;
                PngRowWriter writer;
                bool writing = startPngRows(fd, width, height, writer, why);
                // A write that fails leaves the verdict still to be given.
                const WriteRow toDiff = [&](const std::uint8_t* row, std::string&) {
                    writing = writing && writePngRow(writer, row, why);
                    return true;
                };
                read = compareRows(width, height, readReference, readFresh, exact, pixelsPerEdge,
                                   &toDiff, result, error);
                if (!read || result.matches()) {
                    why.clear();
                    return false;  // nothing is kept
                }
                return writing && finishPngRows(writer, why);
            },
            diffError);
    }
    if (!judged) {
        read = compareRows(width, height, readReference, readFresh, exact, pixelsPerEdge, nullptr,
                           result, error);
    }
    if (!read) {
        return fail(error);
    }
    bool matches = result.matches();
    std::string verdict = (matches ? "matches: " : "differs: ") + result.summary(reference, fresh);
    if (!matches && !options.diff.empty()) {
        if (!diffWritten) {
            std::printf("%s\n", shown(verdict).c_str());
            return fail("--diff " + options.diff + ": " + diffError);
        }
        verdict += "; diff image " + options.diff;
    }
    std::printf("%s\n", shown(verdict).c_str());
    return matches ? 0 : 1;
}
