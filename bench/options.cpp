/*
 * Turns the benchmark's command line into one BenchOptions value and holds the help text. Parsing
 * starts from the struct's defaults and the program paths set by the build, lets each option
 * overwrite its field, and applies --quick last. Any bad word ends the parse with an exception,
 * which the benchmark's main prints before it exits with 1. The parser uses getopt's global
 * variables, so two parses must not run at the same time.
 */
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include "harness_paths.h"

const char* const benchUsage =
    "usage: velsidra_bench [--quick] [--pairs N] [--presses N] [--json PATH]\n"
    "                      [--floor PATH]\n"
    "\n"
    "Measures the viewer against the floor program, alternating their runs on one\n"
    "private Xvfb; prints a table and writes the same figures as JSON.\n"
    "\n"
    "  --quick        everything once, to show the benchmark still works (its\n"
    "                 timings mean nothing)\n"
    "  --pairs N      pairs of full runs, viewer and floor alternated (default 9)\n"
    "  --presses N    arrow presses in each burst (default 1000)\n"
    "  --json PATH    where to write the JSON (default bench.json)\n"
    "  --floor PATH   measure the viewer's runs against this program instead, such\n"
    "                 as velsidra_floor_triangle; the in-process frame cost stays\n"
    "                 against the floor's clear-and-swap\n"
    "  --help         print this text\n"
    "\n"
    "Exit status: 0 when every figure could be measured, whether or not the viewer\n"
    "holds its limits; 1 when a run failed or the command line is wrong.\n";

namespace {

// Converts an option's value to an int of at least 1, or throws with the option's name and the
// text as typed.
int positive(const char* option, const char* text)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // Each test catches a different input: no digits at all, as in "abc" or an empty word;
    // trailing text, as in "12x"; a value too large for long; zero or less; and a long that the
    // cast to int below could not hold.
    if (end == text || *end != '\0' || errno != 0 || value < 1 || value > INT_MAX) {
        throw std::runtime_error(std::string("--") + option +
                                 " wants a whole number of at least 1, not '" + text + "'");
    }
    return static_cast<int>(value);
}

}  // namespace

BenchOptions parseBenchOptions(int argc, char** argv)
{
    BenchOptions options;
    options.viewer = VELSIDRA_VIEWER;
    options.floor = VELSIDRA_FLOOR;
    options.probe = VELSIDRA_FRAME_PROBE;
    options.frameCost = VELSIDRA_FRAME_COST;

    static const option longOptions[] = {{"quick", no_argument, nullptr, 'q'},
                                         {"pairs", required_argument, nullptr, 'p'},
                                         {"presses", required_argument, nullptr, 'n'},
                                         {"json", required_argument, nullptr, 'j'},
                                         {"floor", required_argument, nullptr, 'f'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    opterr = 0;  // the reasons below name the word
    optind = 1;
    // Long options only; the leading ':' tells a missing value from an
    // unknown option.
    for (int c = 0; (c = getopt_long(argc, argv, ":", longOptions, nullptr)) != -1;) {
        switch (c) {
        case 'q':
            options.quick = true;
            break;
        case 'p':
            options.pairs = positive("pairs", optarg);
            break;
        case 'n':
            options.presses = positive("presses", optarg);
            break;
        case 'j':
            options.json = optarg;
            break;
        case 'f':
            options.floor = optarg;
            break;
        // Only sets the flag and parsing goes on, so a bad word after --help still throws.
        case 'h':
            options.help = true;
            break;
        // getopt_long has already stepped past the option that lacks its value, so the word to
        // name is the one just before optind.
        case ':':
            throw std::runtime_error(std::string(argv[optind - 1]) + " needs a value");
        default:
            throw std::runtime_error(std::string("unknown option ") + argv[optind - 1] +
                                     " (see --help)");
        }
    }
    // getopt_long stops at the first word that is not an option or an option's value, having by
    // default moved such words to the end. Anything left is therefore a stray word.
    if (optind < argc) {
        throw std::runtime_error(std::string("unexpected argument ") + argv[optind] +
                                 " (see --help)");
    }
    // Done after the loop so that --quick wins in either order: "--quick --pairs 5" still runs one
    // pair. The number of presses is left as it was set.
    if (options.quick) {
        options.pairs = 1;
        options.startPairs = 0;
        options.frames = 50;
    }
    return options;
}
