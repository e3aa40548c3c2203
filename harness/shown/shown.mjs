// shown(text): a value from the command line or a file name as a message of
// our Node programs repeats it, escaped as shown.h says for the C++ ones:
// \n, \t and \r by name, the other control characters of ASCII (and DEL)
// as \xHH, those of Unicode's C1 range as \uHHHH, and the backslash as \\.
const named = { '\n': '\\n', '\t': '\\t', '\r': '\\r', '\\': '\\\\' };

export function shown(text) {
  return String(text).replace(/[\x00-\x1f\x7f-\x9f\\]/g, (c) => {
    const code = c.charCodeAt(0);
    if (named[c] !== undefined) {
      return named[c];
    }
    const hex = code.toString(16).padStart(2, '0');
    return code < 0x80 ? `\\x${hex}` : `\\u00${hex}`;
  });
}
