// Where a picture goes: standard output, or a file replaced as a whole,
// never a node that is not a regular file.
#ifndef VELSIDRA_OUTPUT_FILE_H
#define VELSIDRA_OUTPUT_FILE_H

#include <functional>
#include <string>

struct OutputTarget {
    bool standardOutput = false;  // `path` was "-"
    // The regular file replaced: the path itself, or for a symbolic link the
    // file it names (so the link stays a link). It need not exist yet.
    std::string file;
};

// Finds what `path` names, opening and changing nothing: "-" for standard
// output (when that is not a terminal), nothing yet in a folder that can be
// written, a regular file, or a symbolic link to one. Anything else (a
// folder, a device, a FIFO, a socket, a link to one of those or to nothing)
// gives false with the reason in `error`.
bool findOutput(const std::string& path, OutputTarget& target, std::string& error);

// Finds `path`'s target again and hands `write` a descriptor open on it:
// standard output, or a new temporary file beside the target, renamed over
// it once `write` and the disk have taken everything, so the file ends up
// holding the whole new content or is left as it was. A replaced file keeps
// its mode (and, where we may, its owner). On failure returns false with
// the reason in `error` (what `write` put there, when it failed), and no
// temporary file is left.
bool writeOutput(const std::string& path,
                 const std::function<bool(int fd, std::string& error)>& write, std::string& error);

// Removes the temporary file writeOutput is writing, if any, for a signal
// handler that ends the process before writeOutput can. Safe in a signal
// handler.
void removeTemporaryFileNow();

#endif
