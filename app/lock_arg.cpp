// lock_arg.cpp -- the lock tag command-line argument.
#include "app/lock_arg.h"

#include <cstdint>
#include <cstdlib>

LockTag lockTagFromArg(const char* text) {
    long long value = strtoll(text ? text : "", nullptr, 16);
    // Two's complement: the low 40 bits, most significant byte first.
    uint64_t bits = static_cast<uint64_t>(value);
    LockTag tag;
    for (int i = 0; i < 5; ++i) tag.bytes[i] = static_cast<unsigned char>(bits >> (8 * (4 - i)));
    return tag;
}
