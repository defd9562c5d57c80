// text.h -- the tag identifiers and text values on kmsgtool's lines.
//
// An identifier is a number from 0 to 255, decimal or 0x-hex, or the name of
// a tag in the tag table (vocabulary/tags.h), spelled as there: LOCKTAG for
// TAG_LOCKTAG. decode writes numbers, or names where asked to and the table
// has one, so that each of its lines encodes back to the same tag.
//
// Text values are escaped so that a decoded message cannot garble a terminal
// and encodes back to its bytes:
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
#include <string_view>

// The identifier that text names; false for anything but a number of at
// most 255 or a name of the table.
bool parseTagId(std::string_view text, unsigned char& id);

// The identifier as decode writes it: its name when names is true and the
// table has one, else its number in decimal.
std::string tagIdText(unsigned char id, bool names);

// The table's names in its order, each line at most width characters:
// indent, then names with a blank between them.
std::string tagNameLines(const char* indent, size_t width);

// Writes length bytes of text to out, escaped.
void writeEscaped(FILE* out, const char* text, size_t length);

// The bytes that escaped text stands for. false, with the reason in why,
// for an escape that is not one of the above or that stands for a NUL byte.
bool unescape(const char* escaped, std::string& text, std::string& why);

#endif
