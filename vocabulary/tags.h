// tags.h -- the table of tag identifiers: for each, its constant, the kind of
// value it carries and the messages it is used in.
//
// The table below is the one place that says these things. The constants
// TAG_SERIAL ... TAG_REF, the protocol dictionary's tag entries
// (protocol_dictionary.cpp), the typed reads and builds of tag_value.h,
// kmsgtool's tag names and the table in platform/kmsg/WIRE.md (checked
// against this one by tests/tag_table_test.cpp) all come from it.
#ifndef VOCABULARY_TAGS_H
#define VOCABULARY_TAGS_H

#include "platform/kmsg/kdict.h"

// Where a tag is used: the messages that carry it, as bits.
enum TagUse : unsigned char {
    IN_NONE = 0,
    IN_REQUEST = 1,  // keycmd's requests to the key daemon
    IN_REPLY = 2,    // the daemon's replies
    IN_RECORD = 4,   // the transaction records, in the record files
};

// Every identifier of the protocol, 0 to 54, one row each and in order:
//   TAG(id, NAME, KIND, uses)  an identifier that this system builds or reads:
//                              the constant TAG_NAME, KIND_KIND and TagUse bits
//   OTHER(id, KIND)            an identifier of the protocol that this system
//                              neither builds nor reads, with its kind
// The kinds are the dictionary's, which the device's own message library
// checks every tag against: they are fixed, whatever this system uses.
// clang-format off
#define VOCABULARY_TAG_TABLE(TAG, OTHER)                        \
    TAG(0, SERIAL, UINT32, IN_REQUEST | IN_REPLY)               \
    TAG(1, KEYNAME, TEXT, IN_REPLY)                             \
    OTHER(2, TEXT)                                              \
    OTHER(3, TEXT)                                              \
    OTHER(4, TEXT)                                              \
    OTHER(5, TEXT)                                              \
    OTHER(6, TEXT)                                              \
    OTHER(7, TEXT)                                              \
    OTHER(8, TEXT)                                              \
    OTHER(9, TEXT)                                              \
    OTHER(10, UINT8)                                            \
    TAG(11, PROGRESS, UINT8, IN_REPLY)                          \
    OTHER(12, UINT8)                                            \
    OTHER(13, UINT8)                                            \
    TAG(14, LOCK, UINT32, IN_RECORD)                            \
    TAG(15, TXNUM, UINT32, IN_RECORD)                           \
    TAG(16, LOCKLAT, UINT32, IN_RECORD)                         \
    TAG(17, LOCKLON, UINT32, IN_RECORD)                         \
    OTHER(18, UINT32)                                           \
    TAG(19, LOCKTAG, BYTES, IN_REQUEST | IN_REPLY | IN_RECORD)  \
    TAG(20, RESULT, TEXT, IN_REPLY)                             \
    TAG(21, OPEN, UINT8, IN_REQUEST)                            \
    TAG(22, CLOSE, UINT8, IN_REQUEST)                           \
    TAG(23, DESC, TEXT, IN_REPLY | IN_RECORD)                   \
    OTHER(24, UINT32)                                           \
    TAG(25, TYPE, UINT8, IN_RECORD)                             \
    TAG(26, START, UINT32, IN_REQUEST | IN_RECORD)              \
    TAG(27, END, UINT32, IN_RECORD)                             \
    TAG(28, RAD, UINT32, IN_RECORD)                             \
    TAG(29, LAT, UINT32, IN_RECORD)                             \
    TAG(30, LON, UINT32, IN_RECORD)                             \
    OTHER(31, UINT8)                                            \
    TAG(32, TXCOUNT, UINT32, IN_REPLY)                          \
    OTHER(33, UINT8)                                            \
    OTHER(34, UINT8)                                            \
    TAG(35, SERVER, TEXT, IN_REPLY)                             \
    TAG(36, PORT, UINT16, IN_REPLY)                             \
    OTHER(37, BYTES)                                            \
    OTHER(38, TEXT)                                             \
    OTHER(39, UINT32)                                           \
    OTHER(40, UINT32)                                           \
    OTHER(41, UINT16)                                           \
    OTHER(42, UINT32)                                           \
    OTHER(43, TEXT)                                             \
    OTHER(44, UINT16)                                           \
    OTHER(45, UINT8)                                            \
    OTHER(46, NONE)                                             \
    TAG(47, REF, TEXT, IN_RECORD)                               \
    OTHER(48, BYTES)                                            \
    OTHER(49, BYTES)                                            \
    OTHER(50, NONE)                                             \
    OTHER(51, NONE)                                             \
    OTHER(52, NONE)                                             \
    OTHER(53, NONE)                                             \
    OTHER(54, NONE)
// clang-format on

// The constants: TAG_SERIAL = 0, TAG_KEYNAME = 1, ... one for each TAG row.
#define VOCABULARY_TAG_CONSTANT(id, name, kind, uses) constexpr unsigned char TAG_##name = (id);
#define VOCABULARY_NO_CONSTANT(id, kind)
VOCABULARY_TAG_TABLE(VOCABULARY_TAG_CONSTANT, VOCABULARY_NO_CONSTANT)
#undef VOCABULARY_TAG_CONSTANT
#undef VOCABULARY_NO_CONSTANT

// One row of the table; name is null for an OTHER row.
struct TagRow {
    unsigned char id;
    const char* name;  // without the TAG_ of its constant
    TagKind kind;
    unsigned char uses;  // TagUse bits
};

#define VOCABULARY_TAG_ROW(id, name, kind, uses) {(id), #name, KIND_##kind, (uses)},
#define VOCABULARY_OTHER_ROW(id, kind) {(id), nullptr, KIND_##kind, IN_NONE},
constexpr TagRow kTagTable[] = {VOCABULARY_TAG_TABLE(VOCABULARY_TAG_ROW, VOCABULARY_OTHER_ROW)};
#undef VOCABULARY_TAG_ROW
#undef VOCABULARY_OTHER_ROW

// The number of rows, and of the dictionary's tag entries.
constexpr unsigned TAG_TABLE_SIZE = sizeof kTagTable / sizeof kTagTable[0];

namespace vocabulary_detail {
constexpr bool rowsInOrder() {
    for (unsigned i = 0; i < TAG_TABLE_SIZE; ++i) {
        if (kTagTable[i].id != i) return false;
    }
    return true;
}
}  // namespace vocabulary_detail
// The dictionary lists the identifiers 0 .. count-1 at their own index.
static_assert(vocabulary_detail::rowsInOrder(), "the tag table has one row per identifier, in order");
static_assert(TAG_TABLE_SIZE <= 255, "the dictionary counts its tags in one byte");

// The kind of an identifier; KIND_NONE past the table.
constexpr TagKind tagKind(unsigned id) { return id < TAG_TABLE_SIZE ? kTagTable[id].kind : KIND_NONE; }

// Whether messages of the use carry the identifier, by the table.
constexpr bool tagUsedIn(unsigned id, TagUse use) { return id < TAG_TABLE_SIZE && (kTagTable[id].uses & use) != 0; }

// The name of an identifier (the constant's without TAG_); null for one that
// this system does not use, and past the table.
constexpr const char* tagName(unsigned id) { return id < TAG_TABLE_SIZE ? kTagTable[id].name : nullptr; }

#endif
