// lock_tag.cpp -- the text form of a LockTag.
#include <cstdio>

#include "keyclient/vocabulary.h"

void lockTagText(const LockTag& tag, char (&text)[LOCKTAG_TEXT_SIZE]) {
    snprintf(text, sizeof text, "%02X%02X%02X%02X%02X", tag.bytes[0], tag.bytes[1],
             tag.bytes[2], tag.bytes[3], tag.bytes[4]);
}
