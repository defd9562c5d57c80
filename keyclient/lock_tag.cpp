// lock_tag.cpp -- the text form of a LockTag, and a LockTag from a tag.
#include "keyclient/lock_tag.h"

#include <cstdio>

#include "platform/kmsg/kmsg.h"

void lockTagText(const LockTag& tag, char (&text)[LOCKTAG_TEXT_SIZE]) {
    snprintf(text, sizeof text, "%02X%02X%02X%02X%02X", tag.bytes[0], tag.bytes[1],
             tag.bytes[2], tag.bytes[3], tag.bytes[4]);
}

LockTag lockTagValue(const KTag* tag) {
    LockTag value = {{0, 0, 0, 0, 0}};
    static_cast<const KTagBytes*>(tag)->getValue(value.bytes, sizeof value.bytes);
    return value;
}
