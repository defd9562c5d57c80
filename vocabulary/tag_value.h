// tag_value.h -- a parsed tag as an object of its identifier's kind class, by
// the tag table (tags.h).
//
// The message library has checked every parsed tag against the dictionary,
// whose kinds are the table's, so a reader casts without a test. Naming the
// identifier at compile time lets the table choose the class, and say that
// messages of that use carry the identifier: a reader of a tag that the
// table does not list for its messages does not compile.
#ifndef VOCABULARY_TAG_VALUE_H
#define VOCABULARY_TAG_VALUE_H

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

#endif
