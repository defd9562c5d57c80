// vocabulary.h -- message types, tag identifiers, value kinds and LockTag,
// shared by requests, replies and the record files.
#ifndef KEYCLIENT_VOCABULARY_H
#define KEYCLIENT_VOCABULARY_H

#include <cstdint>

#if defined(KMSG_BUILD)
#define KVOCAB_API __attribute__((visibility("default")))
#else
#define KVOCAB_API
#endif

// Message types.
constexpr unsigned char MSG_REPLY = 0;
constexpr unsigned char MSG_REQUEST = 1;
constexpr unsigned char MSG_RECORD = 4;

enum TagKind : unsigned char {
    KIND_NONE = 0,
    KIND_TEXT = 1,
    KIND_UINT32 = 2,
    KIND_UINT16 = 3,
    KIND_UINT8 = 4,
    KIND_BYTES = 5,
};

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

// Text form: 10 upper-case hex digits, first byte first, plus NUL.
constexpr int LOCKTAG_TEXT_SIZE = 11;
void lockTagText(const LockTag& tag, char (&text)[LOCKTAG_TEXT_SIZE]);

// The protocol dictionary: every message type and tag identifier with its kind.
struct KDictMsgType {
    unsigned char type;
    unsigned char mark;          // 0 or 1
    const unsigned char* list;   // null where mark is 0
};

struct KDictTag {
    unsigned char id;
    TagKind kind;
};

struct KProtocolDictionary {
    unsigned char head[2];       // both 1
    unsigned char msgTypeCount;  // 9
    unsigned char tagCount;      // 55
    uint32_t reserved;           // 0
    const KDictMsgType* msgTypes;
    const KDictTag* tags;
};

extern KVOCAB_API const KProtocolDictionary protocolDictionaryTable;
extern KVOCAB_API const KProtocolDictionary* const protocolDictionary;

// The dictionary kind of an identifier; KIND_NONE for 55 and above.
KVOCAB_API TagKind dictionaryKind(unsigned char id);

#endif
