// lock_tag.h -- the text form of a LockTag, and a LockTag read from a message tag.
#ifndef VOCABULARY_LOCK_TAG_H
#define VOCABULARY_LOCK_TAG_H

#include "vocabulary/vocabulary.h"

class KTag;

// Text form: 10 upper-case hex digits, first byte first, plus NUL.
constexpr int LOCKTAG_TEXT_SIZE = 11;
void lockTagText(const LockTag& tag, char (&text)[LOCKTAG_TEXT_SIZE]);

// The lock tag that a TAG_LOCKTAG tag carries: its first 5 bytes. A shorter
// value is followed by zeros, so that no byte of the result is left over
// from anything earlier.
LockTag lockTagValue(const KTag* tag);

#endif
