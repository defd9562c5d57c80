// tag_value.h -- a parsed tag as an object of its identifier's kind class, and
// a new tag by its kind's factory form, both by the tag table (tags.h).
//
// The message library has checked every parsed tag against the dictionary,
// whose kinds are the table's, so a reader casts without a test. Naming the
// identifier at compile time lets the table choose the class or the factory
// form, and say that messages of that use carry the identifier: a reader or
// a builder of a tag that the table does not list for its messages, or a
// value of another kind, does not compile.
#ifndef VOCABULARY_TAG_VALUE_H
#define VOCABULARY_TAG_VALUE_H

#include <type_traits>

#include "platform/kmsg/kmsg.h"
#include "vocabulary/tags.h"

// The library class of a kind's tags; KIND_NONE has none.
template <TagKind Kind>
struct KindClass;
template <>
struct KindClass<KIND_TEXT> {
    using type = KTagString;
};
template <>
struct KindClass<KIND_UINT32> {
    using type = KTagUInt32;
};
template <>
struct KindClass<KIND_UINT16> {
    using type = KTagUInt16;
};
template <>
struct KindClass<KIND_UINT8> {
    using type = KTagUInt8;
};
template <>
struct KindClass<KIND_BYTES> {
    using type = KTagBytes;
};

template <unsigned char Id>
using TagClass = typename KindClass<tagKind(Id)>::type;

// The tag, whose identifier is Id, from a message of the use.
template <unsigned char Id, TagUse Use>
TagClass<Id>* tagAs(KTag* tag) {
    static_assert(tagUsedIn(Id, Use), "the tag table does not list this tag for these messages");
    return static_cast<TagClass<Id>*>(tag);
}

template <unsigned char Id>
TagClass<Id>* requestTag(KTag* tag) {
    return tagAs<Id, IN_REQUEST>(tag);
}
template <unsigned char Id>
TagClass<Id>* replyTag(KTag* tag) {
    return tagAs<Id, IN_REPLY>(tag);
}
template <unsigned char Id>
TagClass<Id>* recordTag(KTag* tag) {
    return tagAs<Id, IN_RECORD>(tag);
}

// A new tag of identifier Id for messages of the use: a text for a text kind,
// else an unsigned number no wider than the kind's. The one-byte factory form
// makes the KTagUInt8 of a u8 kind.
template <unsigned char Id, TagUse Use, typename Value>
KTag* newTag(Value value) {
    static_assert(tagUsedIn(Id, Use), "the tag table does not list this tag for these messages");
    constexpr TagKind kind = tagKind(Id);
    if constexpr (kind == KIND_TEXT) {
        static_assert(std::is_convertible_v<Value, const char*>, "a text tag takes a text");
        return KTagFactory::createString(Id, value);
    } else {
        static_assert(std::is_integral_v<Value> && std::is_unsigned_v<Value>, "a number tag takes an unsigned number");
        if constexpr (kind == KIND_UINT8) {
            static_assert(sizeof(Value) == 1, "a u8 tag takes one byte");
            return KTagFactory::createKTag(Id, value);
        } else if constexpr (kind == KIND_UINT16) {
            static_assert(sizeof(Value) <= 2, "a u16 tag takes at most two bytes");
            return KTagFactory::createUInt16(Id, value);
        } else {
            static_assert(kind == KIND_UINT32, "this tag's kind takes bytes, or no value");
            static_assert(sizeof(Value) <= 4, "a u32 tag takes at most four bytes");
            return KTagFactory::createUInt32(Id, value);
        }
    }
}

// A new bytes tag of identifier Id for messages of the use.
template <unsigned char Id, TagUse Use>
KTag* newTag(unsigned char* bytes, unsigned short length) {
    static_assert(tagUsedIn(Id, Use), "the tag table does not list this tag for these messages");
    static_assert(tagKind(Id) == KIND_BYTES, "a bytes tag of another kind");
    return KTagFactory::createKTag(Id, bytes, length);
}

#endif
