// libFuzzer's entry for velsidra-snap's command line: the input is the
// arguments, each ended by a NUL byte. Whatever they are, parsing ends with
// either options within their bounds or one line saying what is wrong.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "snap_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args;
    std::string arg;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    if (!arg.empty()) {
        args.push_back(arg);
    }
    SnapOptions options;
    std::string error;
    if (!parseSnapOptions(args, options, error)) {
        if (error.empty()) {
            std::fprintf(stderr, "refused with no reason\n");
            std::abort();
        }
        return 0;
    }
    bool sized = (options.width == 0 && options.height == 0) ||
                 (options.width >= 1 && options.width <= 4096 && options.height >= 1 &&
                  options.height <= 4096);
    // Written so that a NaN timeout is out of bounds too.
    bool timed = options.timeout > 0.0 && options.timeout <= 3600.0;
    if (!sized || !timed || options.out.empty()) {
        std::fprintf(stderr, "accepted options out of bounds: %dx%d, timeout %g, out '%s'\n",
                     options.width, options.height, options.timeout, options.out.c_str());
        std::abort();
    }
    return 0;
}
