// The three lines the viewer prints when it starts, as its user reads them.
#ifndef VELSIDRA_TESTS_HELP_TEXT_H
#define VELSIDRA_TESTS_HELP_TEXT_H

inline constexpr const char* helpText =
    "Arrow keys control viewpoint.\n"
    "Press \"w\" to toggle wireframe mode.\n"
    "Press \"R\" or \"r\" to increase or decrease rate of movement (respectively).\n";

#endif
