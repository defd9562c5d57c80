// text.h -- text values on kmsgtool's lines, escaped so that a
// decoded message cannot garble a terminal and encodes back to its bytes.
//
//   \\    a backslash            \n    a line feed
//   \t    a tab                  \xHH  the byte HH (two hex digits, any case)
//
// decode writes \\, \n and \t for those three bytes, and \xHH (lower case) for
// every other control character (0x01 to 0x1F, 0x7F), for the C1 controls
// U+0080 to U+009F, and for each byte that is not part of a valid UTF-8
// sequence. Everything else, valid UTF-8 included, stays as it is. encode
// reads the same escapes; a text cannot hold \x00.
#ifndef TOOLS_KMSGTOOL_TEXT_H
#define TOOLS_KMSGTOOL_TEXT_H

#include <cstddef>
#include <cstdio>
#include <string>

// Writes length bytes of text to out, escaped.
void writeEscaped(FILE* out, const char* text, size_t length);

// The bytes that escaped text stands for. false, with the reason in why,
// for an escape that is not one of the above or that stands for a NUL byte.
bool unescape(const char* escaped, std::string& text, std::string& why);

#endif
