// How the memcheck tests run a program under valgrind: errors and definite
// leaks make valgrind exit 99, Mesa's own leaks are suppressed by library
// (tests/valgrind.supp), and stacks are deep enough for the suppressions to
// see Mesa's frames below ours.
#ifndef VELSIDRA_TESTS_MEMCHECK_H
#define VELSIDRA_TESTS_MEMCHECK_H

#include <string>
#include <vector>

#include "harness_paths.h"

// valgrind's arguments for running `program`, to go after VELSIDRA_VALGRIND.
inline std::vector<std::string> memcheckArguments(const std::string& program)
{
    return {"--error-exitcode=99",
            "--leak-check=full",
            "--errors-for-leak-kinds=definite",
            "--keep-debuginfo=yes",
            "--num-callers=40",
            std::string("--suppressions=") + VELSIDRA_VALGRIND_SUPPRESSIONS,
            program};
}

#endif
