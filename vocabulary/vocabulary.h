// vocabulary.h -- message types, tag identifiers, value kinds and LockTag,
// shared by requests, replies and the record files.
#ifndef VOCABULARY_VOCABULARY_H
#define VOCABULARY_VOCABULARY_H

#include <cstdint>

#include "platform/kmsg/kdict.h"

// Message types.
constexpr unsigned char MSG_REPLY = 0;
constexpr unsigned char MSG_REQUEST = 1;
constexpr unsigned char MSG_RECORD = 4;

// Tag identifiers used by this system.
constexpr unsigned char TAG_SERIAL = 0;
constexpr unsigned char TAG_KEYNAME = 1;
constexpr unsigned char TAG_PROGRESS = 11;
constexpr unsigned char TAG_LOCK = 14;
constexpr unsigned char TAG_TXNUM = 15;
constexpr unsigned char TAG_LOCKLAT = 16;
constexpr unsigned char TAG_LOCKLON = 17;
constexpr unsigned char TAG_LOCKTAG = 19;
constexpr unsigned char TAG_RESULT = 20;
constexpr unsigned char TAG_OPEN = 21;
constexpr unsigned char TAG_CLOSE = 22;
constexpr unsigned char TAG_DESC = 23;
constexpr unsigned char TAG_TYPE = 25;
constexpr unsigned char TAG_START = 26;
constexpr unsigned char TAG_END = 27;
constexpr unsigned char TAG_RAD = 28;
constexpr unsigned char TAG_LAT = 29;
constexpr unsigned char TAG_LON = 30;
constexpr unsigned char TAG_TXCOUNT = 32;
constexpr unsigned char TAG_SERVER = 35;
constexpr unsigned char TAG_PORT = 36;
constexpr unsigned char TAG_REF = 47;

// Every buffer that holds a serialised message.
constexpr unsigned short MSG_BUFFER_SIZE = 1024;

// A lock identifier: exactly 5 raw bytes, no terminator, copied whole.
struct LockTag {
    unsigned char bytes[5];
};
static_assert(sizeof(LockTag) == 5, "LockTag is 5 raw bytes");

// The protocol dictionary: every message type and tag identifier with its
// kind (TagKind and the table types are in platform/kmsg/kdict.h). The
// program defines it; protocolDictionary points to it.
extern const KProtocolDictionary protocolDictionaryTable;

// The dictionary kind of an identifier; KIND_NONE for 55 and above.
TagKind dictionaryKind(unsigned char id);

#endif
