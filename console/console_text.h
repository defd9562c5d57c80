// console_text.h -- texts that come from the daemon or from files, shown on
// the console as data.
//
// Such a text could carry terminal controls: set the window title, clear
// the screen, move the cursor; a terminal may also take a byte that is no
// valid UTF-8 (0x9B alone, or in an overlong form) for a control. On a
// terminal each control character and each such byte is shown as '?', as ls
// does, and so is each character that changes how the text around it reads
// while showing nothing itself (a right-to-left override, a zero-width
// space): a name must read as its bytes. Into a pipe or a file every byte
// stays. The
// system's own colour sequences come from its formats and are untouched.
#ifndef CONSOLE_CONSOLE_TEXT_H
#define CONSOLE_CONSOLE_TEXT_H

#include <cstddef>

// Whether standard output is a terminal; decided at the first call.
bool consoleIsTerminal();

// In place: every C0 control (line feed and tab included), DEL and every C1
// control in UTF-8 (U+0080 to U+009F, the bytes C2 80 to C2 9F) becomes one
// '?', and so does every byte that is not part of a valid UTF-8 sequence
// (a lone continuation byte, an overlong form, a surrogate, a cut sequence,
// C0, C1, F5 to FF), and every character that reorders or hides text while
// showing nothing: Unicode's format characters (general category Cf), the
// line and paragraph separators and the default-ignorable code points (the
// fillers, the variation selectors, U+034F), and the braille blank U+2800,
// from the table generated out of Unicode's data at build time. Every other
// character stays byte for byte. The text never grows.
void replaceControls(char* text);

// replaceControls, when standard output is a terminal.
void makeShowable(char* text);

// text itself when standard output is not a terminal; otherwise a copy in
// buffer (cut to size - 1 bytes) with its controls replaced.
const char* showable(const char* text, char* buffer, size_t size);

#endif
