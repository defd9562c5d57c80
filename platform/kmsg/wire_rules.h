// wire_rules.h -- the rules of the wire encoding that WIRE.md describes, in
// one place: the message library writes and parses by them, and kmsgtool's
// walk names the first one that bytes break. Inline, so that neither exports
// them.
#ifndef KMSG_WIRE_RULES_H
#define KMSG_WIRE_RULES_H

#include <cstdint>
#include <cstring>

#include "platform/kmsg/kdict.h"

namespace wire {

constexpr unsigned kMaxLength = 0xFFFF;  // the largest u16: a length, a count, a message
constexpr unsigned kMsgHeadSize = 3;     // type:u8 count:u16
constexpr unsigned kTagHeadSize = 4;     // id:u8 kind:u8 length:u16

struct KindName {
    TagKind kind;
    const char* name;
};

// The kinds by the names that kmsgtool and WIRE.md use.
constexpr KindName kKindNames[] = {
    {KIND_UINT8, "u8"}, {KIND_UINT16, "u16"}, {KIND_UINT32, "u32"}, {KIND_TEXT, "text"}, {KIND_BYTES, "bytes"},
};

inline const char* kindName(unsigned kind) {
    for (const KindName& k : kKindNames) {
        if (k.kind == kind) return k.name;
    }
    return "?";
}

// The kind of a name of exactly len characters; KIND_NONE if there is none.
inline TagKind kindFromName(const char* text, size_t len) {
    for (const KindName& k : kKindNames) {
        if (std::strlen(k.name) == len && std::memcmp(k.name, text, len) == 0) return k.kind;
    }
    return KIND_NONE;
}

// The value length that a number kind must have; 0 for text and bytes.
inline unsigned numberLength(unsigned kind) {
    switch (kind) {
    case KIND_UINT8: return 1;
    case KIND_UINT16: return 2;
    case KIND_UINT32: return 4;
    default: return 0;
    }
}

inline unsigned getU16(const unsigned char* p) { return (static_cast<unsigned>(p[0]) << 8) | p[1]; }

inline uint32_t getU32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline void putU16(unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

inline void putU32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// The rules of a tag's head, in the order a reader meets them.
enum class HeadFault { NONE, KIND, NOT_DICTIONARY_KIND, NUMBER_LENGTH };

// expected: the dictionary's kind for the identifier, or KIND_NONE.
inline HeadFault headFault(unsigned kind, unsigned expected, unsigned length) {
    if (kind < KIND_TEXT || kind > KIND_BYTES) return HeadFault::KIND;
    if (expected != KIND_NONE && expected != kind) return HeadFault::NOT_DICTIONARY_KIND;
    const unsigned fixed = numberLength(kind);
    if (fixed != 0 && length != fixed) return HeadFault::NUMBER_LENGTH;
    return HeadFault::NONE;
}

// A text holds no NUL byte; null for any other kind, or a text without one.
inline const void* textNul(unsigned kind, const unsigned char* value, unsigned length) {
    return kind == KIND_TEXT && length != 0 ? std::memchr(value, '\0', length) : nullptr;
}

}  // namespace wire

#endif
