// lock_arg.h -- the lock tag command-line argument.
#ifndef APP_LOCK_ARG_H
#define APP_LOCK_ARG_H

#include "vocabulary/vocabulary.h"

// Converts hexadecimal text as strtoll base 16 does (white space, sign, 0x,
// saturation at the 64-bit range) and keeps the low 40 bits, most
// significant byte first.
LockTag lockTagFromArg(const char* text);

#endif
