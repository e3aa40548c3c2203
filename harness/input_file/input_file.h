// A file a tool reads because it was named: a picture, a lock file.
#ifndef VELSIDRA_INPUT_FILE_H
#define VELSIDRA_INPUT_FILE_H

#include <cstddef>
#include <string>

// Opens `path` for reading, non-blocking, so that a FIFO or a device put
// there opens at once rather than waiting for a writer; checks the open
// descriptor (not the path, which could change in between) to be a regular
// file, and only then makes it blocking again for reading. Returns the
// descriptor (close-on-exec), or -1 with the reason in `error`: the
// system's, or "not a regular file".
int openInputFile(const std::string& path, std::string& error);

// The first `most` bytes of the regular file `path` (all of it when it is
// shorter). On failure returns false with the reason in `error`, as
// openInputFile gives it or the system's for a read.
bool readInputFile(const std::string& path, std::size_t most, std::string& contents,
                   std::string& error);

#endif
