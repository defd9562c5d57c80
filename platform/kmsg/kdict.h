// kdict.h -- the protocol dictionary as the message library sees it.
//
// The dictionary belongs to the program: it defines protocolDictionary
// (platform/program.h). The library checks every tag against it, when writing and when parsing, so that
// each parsed tag is an object of its identifier's kind class and a reader may
// cast it without a test. A program that defines no dictionary gets the kinds
// of the encoding.
#ifndef KMSG_KDICT_H
#define KMSG_KDICT_H

#include <cstdint>

// The kind of value an identifier carries, and so the class of its tags.
enum TagKind : unsigned char {
    KIND_NONE = 0,
    KIND_TEXT = 1,    // KTagString
    KIND_UINT32 = 2,  // KTagUInt32
    KIND_UINT16 = 3,  // KTagUInt16
    KIND_UINT8 = 4,   // KTagUInt8
    KIND_BYTES = 5,   // KTagBytes
};

struct KDictMsgType {
    unsigned char type;
    unsigned char mark;         // 0 or 1
    const unsigned char* list;  // null where mark is 0
};

struct KDictTag {
    unsigned char id;
    TagKind kind;
};

struct KProtocolDictionary {
    unsigned char head[2];
    unsigned char msgTypeCount;
    unsigned char tagCount;  // entries in tags, for the identifiers 0 .. tagCount-1
    uint32_t reserved;
    const KDictMsgType* msgTypes;
    const KDictTag* tags;
};

#endif
