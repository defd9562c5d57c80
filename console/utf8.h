// utf8.h -- one UTF-8 sequence, checked, for the console's texts and the
// JSON writer.
#ifndef CONSOLE_UTF8_H
#define CONSOLE_UTF8_H

#include <cstddef>

// The length of the valid UTF-8 sequence at in[0 .. left) (1 to 4), with its
// code point in cp; 0 when the bytes there are no valid sequence: a
// continuation byte alone, an overlong form, a surrogate, a value over
// U+10FFFF, a sequence cut short.
size_t utf8Sequence(const unsigned char* in, size_t left, unsigned& cp);

#endif
