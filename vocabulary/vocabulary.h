// vocabulary.h -- message types, tag identifiers, value kinds and LockTag,
// shared by requests, replies and the record files.
#ifndef VOCABULARY_VOCABULARY_H
#define VOCABULARY_VOCABULARY_H

#include <cstdint>

#include "platform/kmsg/kdict.h"
#include "vocabulary/tags.h"

// Message types.
constexpr unsigned char MSG_REPLY = 0;
constexpr unsigned char MSG_REQUEST = 1;
constexpr unsigned char MSG_RECORD = 4;

// The tag identifiers TAG_SERIAL ... TAG_REF, their kinds and uses: tags.h.

// Every buffer that holds a serialised message.
constexpr unsigned short MSG_BUFFER_SIZE = 1024;

// A lock identifier: exactly 5 raw bytes, no terminator, copied whole.
struct LockTag {
    unsigned char bytes[5];
};
static_assert(sizeof(LockTag) == 5, "LockTag is 5 raw bytes");

// The protocol dictionary: every message type, and every tag identifier with
// its kind from the tag table (TagKind and the dictionary's types are in
// platform/kmsg/kdict.h). The program defines it; protocolDictionary points
// to it.
extern const KProtocolDictionary protocolDictionaryTable;

// The dictionary kind of an identifier; KIND_NONE for 55 and above.
TagKind dictionaryKind(unsigned char id);

#endif
