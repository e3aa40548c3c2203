// velsidra-snap's command line.
#ifndef VELSIDRA_SNAP_OPTIONS_H
#define VELSIDRA_SNAP_OPTIONS_H

#include <string>
#include <vector>

struct SnapOptions {
    std::vector<std::string> keys;  // X keysym names, in the order to press them
    int width = 0;                  // 0: keep the viewer's own size
    int height = 0;
    std::string out = "velsidra.png";
    std::string viewer;  // empty: the velsidra beside this program
    double timeout = 20.0;
    bool verbose = false;
    bool help = false;
    bool version = false;
};

extern const char* const snapUsage;

// Parses the arguments after the program name. Every key name is checked
// here, before anything is started. On a bad word returns false with a
// one-line reason naming it in `error`.
bool parseSnapOptions(const std::vector<std::string>& args, SnapOptions& options,
                      std::string& error);

#endif
