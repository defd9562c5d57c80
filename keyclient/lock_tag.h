// lock_tag.h -- a LockTag read from a message tag.
#ifndef KEYCLIENT_LOCK_TAG_H
#define KEYCLIENT_LOCK_TAG_H

#include "keyclient/vocabulary.h"

class KTag;

// The lock tag that a TAG_LOCKTAG tag carries: its first 5 bytes. A shorter
// value is followed by zeros, so that no byte of the result is left over
// from anything earlier.
LockTag lockTagValue(const KTag* tag);

#endif
