// walk.h -- why bytes are not a message, and where: a walk of the
// wire format of platform/kmsg/WIRE.md, by the rules the parser uses
// (platform/kmsg/wire_rules.h), beside the parser, which only says yes or no.
#ifndef TOOLS_KMSGTOOL_WALK_H
#define TOOLS_KMSGTOOL_WALK_H

#include <cstddef>
#include <string>

struct WireFault {
    size_t offset = 0;  // of the first byte at fault, or where input ran out
    std::string why;
};

// The first rule of WIRE.md that the bytes break; false when they keep
// every rule that the walk knows.
bool findWireFault(const unsigned char* data, size_t length, WireFault& fault);

#endif
