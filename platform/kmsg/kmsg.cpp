// kmsg.cpp -- tags, the tag factory, and message serialisation and parsing,
// by the rules of WIRE.md (platform/kmsg/wire_rules.h).
#include "platform/kmsg/kmsg.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "platform/kmsg/kdict.h"
#include "platform/kmsg/wire_rules.h"
#include "platform/program.h"

using wire::kMaxLength;
using wire::kMsgHeadSize;
using wire::kTagHeadSize;

namespace {

// The kind that the program's dictionary gives an identifier; KIND_NONE
// where it names none, or where the program has no dictionary.
TagKind programKind(unsigned char id) {
    if (&protocolDictionary == nullptr || protocolDictionary == nullptr) return KIND_NONE;
    const KProtocolDictionary& dict = *protocolDictionary;
    if (id >= dict.tagCount || dict.tags == nullptr || dict.tags[id].id != id) return KIND_NONE;
    return dict.tags[id].kind;
}

unsigned boundedLength(const char* text, unsigned limit) {
    unsigned n = 0;
    if (text) {
        while (n < limit && text[n] != '\0') ++n;
    }
    return n;
}

}  // namespace

// ---- tags ------------------------------------------------------------------

KTag::KTag(unsigned char tagId, unsigned char tagKind) : id(tagId), kind(tagKind), realKind(tagKind) {}
KTag::~KTag() = default;

KTagUInt8::KTagUInt8(unsigned char tagId, uint8_t v) : KTag(tagId, KIND_UINT8), value(v) {}
KTagUInt16::KTagUInt16(unsigned char tagId, uint16_t v) : KTag(tagId, KIND_UINT16), value(v) {}
KTagUInt32::KTagUInt32(unsigned char tagId, uint32_t v) : KTag(tagId, KIND_UINT32), value(v) {}

// Out of line, so that a program reads no member of the library's classes.
uint8_t KTagUInt8::getValue() const { return value; }
uint16_t KTagUInt16::getValue() const { return value; }
uint32_t KTagUInt32::getValue() const { return value; }

KTagString::KTagString(unsigned char tagId, const char* text)
    : KTagString(tagId, text, static_cast<unsigned short>(kMaxLength)) {}

// Stops at a NUL within length too, so the stored text never contains one.
KTagString::KTagString(unsigned char tagId, const char* text, unsigned short length)
    : KTag(tagId, KIND_TEXT), data(nullptr), len(0), ownsData(true) {
    len = static_cast<unsigned short>(boundedLength(text, length));
    data = new char[len + 1u];
    if (len) std::memcpy(data, text, len);
    data[len] = '\0';
}

KTagString::KTagString(unsigned char tagId, char* storage, const char* text, unsigned short length)
    : KTag(tagId, KIND_TEXT), data(storage), len(length), ownsData(false) {
    if (len) std::memcpy(data, text, len);
    data[len] = '\0';
}

KTagString::~KTagString() {
    if (ownsData) delete[] data;
}

void KTagString::getValue(char* buffer, unsigned short size) const {
    if (!buffer || size == 0) return;
    unsigned n = len < size ? len : size - 1u;
    std::memcpy(buffer, data, n);
    buffer[n] = '\0';
}

// A null source gives an empty value.
KTagBytes::KTagBytes(unsigned char tagId, const void* bytes, unsigned short length)
    : KTag(tagId, KIND_BYTES), data(nullptr), len(bytes ? length : 0), ownsData(true) {
    data = new unsigned char[len];
    if (len) std::memcpy(data, bytes, len);
}

KTagBytes::KTagBytes(unsigned char tagId, unsigned char* storage, const void* bytes, unsigned short length)
    : KTag(tagId, KIND_BYTES), data(storage), len(length), ownsData(false) {
    if (len) std::memcpy(data, bytes, len);
}

KTagBytes::~KTagBytes() {
    if (ownsData) delete[] data;
}

void KTagBytes::getValue(void* buffer, unsigned short size) const {
    if (!buffer) return;
    unsigned n = len < size ? len : size;
    if (n) std::memcpy(buffer, data, n);
}

// ---- factory ---------------------------------------------------------------

KTag* KTagFactory::createKTag(unsigned char id, unsigned char value) {
    switch (programKind(id)) {
    case KIND_UINT32: return new KTagUInt32(id, value);
    case KIND_UINT16: return new KTagUInt16(id, value);
    default: return new KTagUInt8(id, value);
    }
}

KTag* KTagFactory::createKTag(unsigned char id, void* bytes, unsigned short length) {
    return new KTagBytes(id, bytes, length);
}

KTag* KTagFactory::createUInt16(unsigned char id, uint16_t value) { return new KTagUInt16(id, value); }

KTag* KTagFactory::createUInt32(unsigned char id, uint32_t value) { return new KTagUInt32(id, value); }

KTag* KTagFactory::createString(unsigned char id, const char* text) { return new KTagString(id, text); }

// ---- message ---------------------------------------------------------------

KMsg::KMsg(unsigned char msgType) : type(msgType) {}

KMsg::~KMsg() {
    KTag* tag = first;
    while (tag) {
        KTag* next = tag->next;
        if (tag->inArena) {
            tag->~KTag();
        } else {
            delete tag;
        }
        tag = next;
    }
    ::operator delete(arena);
}

// The cursor names the next tag to hand out; once it has run past the end, a
// newly added tag becomes the next one.
void KMsg::addTag(KTag* tag) {
    if (!tag) return;
    tag->next = nullptr;
    if (last) {
        last->next = tag;
    } else {
        first = tag;
    }
    last = tag;
    if (!cursor) cursor = tag;
}

void KMsg::gotoFirst() { cursor = first; }

KTag* KMsg::getTag() {
    KTag* tag = cursor;
    if (tag) cursor = tag->next;
    return tag;
}

unsigned short KMsg::getMsg(void* buffer, unsigned short size) {
    if (!buffer) return 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    unsigned written = 0;

    unsigned count = 0;
    for (const KTag* tag = first; tag; tag = tag->next) {
        if (++count > kMaxLength) return 0;
    }
    if (kMsgHeadSize > size) return 0;
    out[0] = type;
    wire::putU16(out + 1, count);
    written = kMsgHeadSize;

    for (const KTag* tag = first; tag; tag = tag->next) {
        // Written by its real class; a changed public kind is refused.
        const TagKind kind = static_cast<TagKind>(tag->realKind);
        if (kind != tag->kind) return 0;
        const TagKind expected = programKind(tag->id);
        if (expected != KIND_NONE && expected != kind) return 0;

        const void* value = nullptr;
        unsigned length = wire::numberLength(kind);
        if (kind == KIND_TEXT) {
            const KTagString* s = static_cast<const KTagString*>(tag);
            value = s->text();
            length = s->length();
        } else if (kind == KIND_BYTES) {
            const KTagBytes* b = static_cast<const KTagBytes*>(tag);
            value = b->bytes();
            length = b->length();
        }

        if (kTagHeadSize > size - written) return 0;
        unsigned char* p = out + written;
        p[0] = tag->id;
        p[1] = static_cast<unsigned char>(kind);
        wire::putU16(p + 2, length);
        written += kTagHeadSize;

        if (length > size - written) return 0;
        p = out + written;
        switch (kind) {
        case KIND_UINT8: p[0] = static_cast<const KTagUInt8*>(tag)->getValue(); break;
        case KIND_UINT16: wire::putU16(p, static_cast<const KTagUInt16*>(tag)->getValue()); break;
        case KIND_UINT32: wire::putU32(p, static_cast<const KTagUInt32*>(tag)->getValue()); break;
        default:
            if (length) std::memcpy(p, value, length);
            break;
        }
        written += length;
    }
    return static_cast<unsigned short>(written);
}

namespace {

// Where a parsed tag lies in its message's block: the object, then its value.
constexpr size_t kSlotAlign = alignof(std::max_align_t);

size_t slotSize(unsigned kind, unsigned valueLength) {
    size_t n;
    switch (kind) {
    case KIND_UINT8: n = sizeof(KTagUInt8); break;
    case KIND_UINT16: n = sizeof(KTagUInt16); break;
    case KIND_UINT32: n = sizeof(KTagUInt32); break;
    case KIND_TEXT: n = sizeof(KTagString) + valueLength + 1; break;
    default: n = sizeof(KTagBytes) + valueLength; break;
    }
    return (n + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
}

struct TagHead {
    unsigned char id;
    unsigned kind;
    unsigned length;
    const unsigned char* value;
};

// Decodes the tag head at pos and moves past the tag; false when the tag
// runs past the end of the input.
bool readTag(const unsigned char* in, unsigned size, unsigned& pos, TagHead& t) {
    if (kTagHeadSize > size - pos) return false;
    t.id = in[pos];
    t.kind = in[pos + 1];
    t.length = wire::getU16(in + pos + 2);
    pos += kTagHeadSize;
    if (t.length > size - pos) return false;
    t.value = in + pos;
    pos += t.length;
    return true;
}

// The rules of a tag's head, and no NUL inside a text.
bool tagIsWellFormed(const TagHead& t) {
    if (wire::headFault(t.kind, programKind(t.id), t.length) != wire::HeadFault::NONE) return false;
    return wire::textNul(t.kind, t.value, t.length) == nullptr;
}

}  // namespace

// Two passes: the first checks every tag and measures the block that holds
// them all; the second builds the tags in it, and cannot fail. So a parse
// costs two allocations, the message and its block, whatever its size.
KMsg* KMsg::parseMsg(const void* data, unsigned short length) {
    if (!data || length < kMsgHeadSize) return nullptr;
    const unsigned char* in = static_cast<const unsigned char*>(data);
    const unsigned size = length;
    const unsigned count = wire::getU16(in + 1);

    size_t blockSize = 0;
    unsigned pos = kMsgHeadSize;
    TagHead t = {};
    for (unsigned i = 0; i < count; ++i) {
        if (!readTag(in, size, pos, t) || !tagIsWellFormed(t)) return nullptr;
        blockSize += slotSize(t.kind, t.length);
    }
    if (pos != size) return nullptr;

    std::unique_ptr<KMsg> msg(new KMsg(in[0]));
    if (blockSize) msg->arena = ::operator new(blockSize);
    unsigned char* slot = static_cast<unsigned char*>(msg->arena);
    pos = kMsgHeadSize;
    for (unsigned i = 0; i < count; ++i) {
        readTag(in, size, pos, t);  // checked by the first pass
        const unsigned short n = static_cast<unsigned short>(t.length);
        KTag* tag;
        switch (t.kind) {
        case KIND_UINT8: tag = new (slot) KTagUInt8(t.id, t.value[0]); break;
        case KIND_UINT16: tag = new (slot) KTagUInt16(t.id, static_cast<uint16_t>(wire::getU16(t.value))); break;
        case KIND_UINT32: tag = new (slot) KTagUInt32(t.id, wire::getU32(t.value)); break;
        case KIND_TEXT: {
            char* storage = reinterpret_cast<char*>(slot + sizeof(KTagString));
            tag = new (slot) KTagString(t.id, storage, reinterpret_cast<const char*>(t.value), n);
            break;
        }
        default: {
            unsigned char* storage = slot + sizeof(KTagBytes);
            tag = new (slot) KTagBytes(t.id, storage, t.value, n);
            break;
        }
        }
        tag->inArena = true;
        msg->addTag(tag);
        slot += slotSize(t.kind, t.length);
    }
    msg->gotoFirst();
    return msg.release();
}
