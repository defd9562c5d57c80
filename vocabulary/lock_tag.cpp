// lock_tag.cpp -- the text form of a LockTag, and a LockTag from a tag.
#include "vocabulary/lock_tag.h"

#include <cstddef>

#include "platform/kmsg/kmsg.h"

// By hand: the listing writes one per record.
void lockTagText(const LockTag& tag, char (&text)[LOCKTAG_TEXT_SIZE]) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < sizeof tag.bytes; ++i) {
        text[2 * i] = kDigits[tag.bytes[i] >> 4];
        text[2 * i + 1] = kDigits[tag.bytes[i] & 0xF];
    }
    text[2 * sizeof tag.bytes] = '\0';
}

LockTag lockTagValue(const KTag* tag) {
    LockTag value = {{0, 0, 0, 0, 0}};
    static_cast<const KTagBytes*>(tag)->getValue(value.bytes, sizeof value.bytes);
    return value;
}
