// Values from the command line, a file name or the environment, as a
// message repeats them.
#ifndef VELSIDRA_SHOWN_H
#define VELSIDRA_SHOWN_H

#include <string>

// `text` with its control characters written as escapes: \n, \t and \r by
// name, the others of ASCII (and DEL) as \xHH, those of Unicode's C1 range
// as \uHHHH; and the backslash as \\, so that what is shown reads back as
// exactly what was given. A message made of these is one line on a
// terminal, and sends it no command.
std::string shown(const std::string& text);

#endif
