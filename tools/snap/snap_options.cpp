/*
 * Turns the words of a command line into a SnapOptions, or into a one-line reason for refusing
 * them, and holds the usage text. The public parser walks the words once, splits each option from
 * its value, and hands sizes, key lists and timeouts to small helpers that check the spelling
 * strictly before converting it. The helpers write straight into the caller's struct and work
 * stops at the first bad word, so after a failure the struct may be partly filled. Apart from
 * looking key names up in Xlib's keysym tables, nothing here needs a display.
 */
#include "snap_options.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

// The limits and defaults quoted here are plain text, not derived from the code: 4096, 3600, 20
// and velsidra.png have to be kept in step with the helpers below and with the initial values in
// SnapOptions.
const char* const snapUsage =
    "usage: velsidra-snap [--keys \"KEY ...\"] [--size WxH] [--out FILE.png]\n"
    "                     [--viewer PATH] [--timeout SECONDS] [--verbose]\n"
    "\n"
    "Starts the Velsidra viewer, presses the keys in its window, and writes what\n"
    "the window then shows as an RGB PNG of exactly the window's size.\n"
    "\n"
    "  --keys \"KEY ...\"   X keysym names pressed in order, e.g. \"Left Up w R\"\n"
    "  --size WxH         resize the window to W x H after the keys (1 to 4096)\n"
    "  --out FILE.png     where to write the picture (default velsidra.png): a file\n"
    "                     there is replaced, a link to one written through, anything\n"
    "                     else refused; - writes it to standard output\n"
    "  --viewer PATH      the viewer to run (default: the velsidra beside this program)\n"
    "  --timeout SECONDS  longest wait for each step (default 20): decimal, e.g. 5 or\n"
    "                     2.5, more than 0 and at most 3600\n"
    "  --verbose          say what is started and ended, with process ids\n"
    "  --help             print this text\n"
    "  --version          print the version\n"
    "\n"
    "With DISPLAY set it uses that display, and touches only the viewer it\n"
    "starts there, never a window that was there before; without, it starts a\n"
    "private Xvfb and ends it afterwards. Where the display cannot say which\n"
    "process made a window (a TCP or forwarded display, as ssh -X gives), it\n"
    "takes the one viewer window that appears after its viewer starts, and stops\n"
    "if a second one does.\n"
    "\n"
    "Exit status: 0 written; 2 bad command line; 3 the viewer could not be run,\n"
    "died, or showed no window in time (the end of its standard error is shown);\n"
    "4 the picture could not be written (or --out names something other than a\n"
    "regular file); 5 the display does not let it work: it cannot say which window\n"
    "is the viewer's, or gives the window no keyboard focus, so no key reaches it.\n";

namespace {

bool parseDimension(const std::string& text, int& value)
{
    // Four digits at most means the number can't exceed 9999, so atoi can't overflow. Refusing a
    // leading 0 rules out both zero and padded forms such as "0540".
    if (text.empty() || text.size() > 4 || text[0] == '0' ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    value = std::atoi(text.c_str());
    // "5000" passes the digit test and fails only here, after `value` has been written.
    return value >= 1 && value <= 4096;
}

bool parseSize(const std::string& text, int& width, int& height)
{
    std::string::size_type x = text.find('x');
    // The npos test has to come first. For "300" with no x, x + 1 would wrap to 0 and both halves
    // would read the whole text, giving 300x300. The split is at the first x, so "1x2x3" leaves
    // "2x3" as the height, which the digit test refuses.
    return x != std::string::npos && parseDimension(text.substr(0, x), width) &&
           parseDimension(text.substr(x + 1), height);
}

// Appends to `keys` without clearing it; names accepted before a bad one stay there. Text that is
// empty or only spaces adds nothing and succeeds.
bool parseKeys(const std::string& text, std::vector<std::string>& keys, std::string& error)
{
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (XStringToKeysym(word.c_str()) == NoSymbol) {
            error = "unknown key name '" + word + "' (X keysym names: Left, Up, w, R, F1 ...)";
            return false;
        }
        // By name or by number (0xff1b), and the Esc character's own
        // keysyms: each ends the viewer.
        KeySym keysym = XStringToKeysym(word.c_str());
        if (keysym == XK_Escape || keysym == 0x1b || keysym == 0x100001b) {
            error = "key '" + word + "' is Escape, which would end the viewer before its " +
                    "picture is taken";
            return false;
        }
        keys.push_back(word);
    }
    return true;
}

// Decimal seconds only, as script/run takes them: digits with an optional
// fraction ("5", "2.5", "5.", ".5"); no sign, exponent, hex, inf or space.
bool parseTimeout(const std::string& text, double& seconds)
{
    std::string::size_type point = text.find('.');
    // With no point, npos makes this the whole text. "2.5" gives "2" and "5"; "1.2.3" gives "1"
    // and "2.3", whose second point fails the digit test.
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    auto digits = [](const std::string& part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // all_of is true for an empty part, which lets "5." and ".5" through, so a lone "." or an
    // empty text needs the last test to be refused.
    if (!digits(whole) || !digits(fraction) || (whole.empty() && fraction.empty())) {
        return false;
    }
    char* end = nullptr;
    // strtod sets errno on a range error but doesn't clear it on success, so a value left from an
    // earlier call would look like a failure.
    errno = 0;
    seconds = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && seconds > 0.0 && seconds <= 3600.0;
}

}  // namespace

// When an option is repeated the last value wins, except that each --keys adds its names after
// those already there.
bool parseSnapOptions(const std::vector<std::string>& args, SnapOptions& options,
                      std::string& error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        std::string::size_type equals = name.find('=');
        // Only words starting with "--" are split, at the first '=': "--out=a=b.png" gives the
        // value "a=b.png", while "a=b" stays whole for the error message.
        if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            // Kept apart from `value` so that "--keys=" counts as an empty value given, and
            // doesn't swallow the next word.
            hasValue = true;
        }
        if (name == "--help" || name == "-h" || name == "--verbose" || name == "--version") {
            if (hasValue) {
                error = "option '" + name + "' takes no value (given '";
                error += value + "')";
                return false;
            }
            if (name == "--verbose") {
                options.verbose = true;
            } else if (name == "--version") {
                options.version = true;
            } else {
                options.help = true;
            }
            // Parsing goes on after --help and --version, so a bad word later in the line still
            // makes the whole parse fail.
            continue;
        }
        // Checked before a value is fetched, so an unknown option in last place is reported as
        // unknown and not as lacking a value.
        if (name != "--keys" && name != "--size" && name != "--out" && name != "--viewer" &&
            name != "--timeout") {
            error = name.compare(0, 1, "-") == 0 ? "unknown option '" + name + "'"
                                                 : "unexpected argument '" + name + "'";
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                error = "option '" + name + "' needs a value";
                return false;
            }
            // Takes the next word whatever it looks like, which lets "--out -" work; it also means
            // "--out --verbose" names a file "--verbose". Advancing `i` keeps the loop from
            // reading the value as an option.
            value = args[++i];
        }
        if (name == "--keys") {
            if (!parseKeys(value, options.keys, error)) {
                return false;
            }
        } else if (name == "--size") {
            if (!parseSize(value, options.width, options.height)) {
                error = "bad size '" + value + "' (want WxH, each 1 to 4096, e.g. 540x300)";
                return false;
            }
        } else if (name == "--out") {
            if (value.empty()) {
                error = "option '--out' needs a file name";
                return false;
            }
            options.out = value;
        } else if (name == "--viewer") {
            // An empty `viewer` in SnapOptions stands for the default, so an empty value given
            // explicitly would otherwise pass unnoticed as that default.
            if (value.empty()) {
                error = "option '--viewer' needs a path (leave it out for the default)";
                return false;
            }
            options.viewer = value;
        } else if (!parseTimeout(value, options.timeout)) {
            // Only --timeout gets this far, since the name test above let five names through and
            // the other four have their own branches.
            error = "bad timeout '" + value + "' (want seconds, more than 0, at most 3600)";
            return false;
        }
    }
    return true;
}
