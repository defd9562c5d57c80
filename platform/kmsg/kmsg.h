// kmsg.h -- typed tag/value messages: build, serialise, parse and walk them.
//
// A message has a one-byte type and an ordered list of tags. Each tag has a
// one-byte identifier and a value of one kind (8/16/32-bit unsigned number,
// text, raw bytes). The wire encoding is described in WIRE.md (installed in
// share/doc/keycmd/, in /usr/share/doc/libkmsg-dev/ by the Debian package;
// platform/kmsg/WIRE.md in the source tree). The manual page is kmsg(3).
// The library checks tags against the protocol dictionary of the program, when
// the program defines one (protocolDictionary).
//
// Ownership: a message owns its tags; addTag() hands the tag over. parseMsg()
// returns a message made with new, which the caller deletes.
#ifndef KMSG_KMSG_H
#define KMSG_KMSG_H

#include <cstdint>

#if defined(KMSG_BUILD)
#define KMSG_API __attribute__((visibility("default")))
#else
#define KMSG_API
#endif

class KMSG_API KTag {
public:
    unsigned char id;    // tag identifier, read directly by the readers
    unsigned char kind;  // TagKind of the object's class (1 text .. 5 bytes)

    virtual ~KTag();
    KTag(const KTag&) = delete;
    KTag& operator=(const KTag&) = delete;

private:
    // Only the five classes below derive from KTag, so realKind always names
    // the object's class, whatever is done to the public kind.
    KTag(unsigned char id, unsigned char kind);
    friend class KMsg;
    friend class KTagUInt8;
    friend class KTagUInt16;
    friend class KTagUInt32;
    friend class KTagString;
    friend class KTagBytes;

    const unsigned char realKind;
    bool inArena = false;  // built in a parsed message's block, not by new
    KTag* next = nullptr;  // the owning message's list
};

class KMSG_API KTagUInt8 : public KTag {
public:
    KTagUInt8(unsigned char id, uint8_t value);
    uint8_t getValue() const;

private:
    uint8_t value;
};

class KMSG_API KTagUInt16 : public KTag {
public:
    KTagUInt16(unsigned char id, uint16_t value);
    uint16_t getValue() const;

private:
    uint16_t value;
};

class KMSG_API KTagUInt32 : public KTag {
public:
    KTagUInt32(unsigned char id, uint32_t value);
    uint32_t getValue() const;

private:
    uint32_t value;
};

// A text without NUL bytes, at most 65535 bytes long.
class KMSG_API KTagString : public KTag {
public:
    // Copies text up to its NUL (or up to 65535 bytes).
    KTagString(unsigned char id, const char* text);
    KTagString(unsigned char id, const char* text, unsigned short length);
    ~KTagString() override;
    // Copies the text and its terminating NUL, at most size bytes in all: a
    // longer text is cut so that the buffer always ends terminated. size 0
    // writes nothing.
    void getValue(char* buffer, unsigned short size) const;
    const char* text() const { return data; }  // NUL-terminated
    unsigned short length() const { return len; }

private:
    friend class KMsg;
    // The text goes into storage (length + 1 bytes), which the tag does not own.
    KTagString(unsigned char id, char* storage, const char* text, unsigned short length);

    char* data;
    unsigned short len;
    bool ownsData;
};

class KMSG_API KTagBytes : public KTag {
public:
    KTagBytes(unsigned char id, const void* bytes, unsigned short length);
    ~KTagBytes() override;
    // Copies at most size bytes of the value.
    void getValue(void* buffer, unsigned short size) const;
    const unsigned char* bytes() const { return data; }
    unsigned short length() const { return len; }

private:
    friend class KMsg;
    // The bytes go into storage (length bytes), which the tag does not own.
    KTagBytes(unsigned char id, unsigned char* storage, const void* bytes, unsigned short length);

    unsigned char* data;
    unsigned short len;
    bool ownsData;
};

class KMSG_API KTagFactory {
public:
    // A tag with a one-byte value. For an identifier whose dictionary kind is
    // a number kind the tag is of that kind (so TAG_SERIAL and TAG_START
    // markers are 32-bit tags); otherwise it is a KTagUInt8.
    static KTag* createKTag(unsigned char id, unsigned char value);
    // A KTagBytes holding a copy of the bytes.
    static KTag* createKTag(unsigned char id, void* bytes, unsigned short length);
    static KTag* createUInt16(unsigned char id, uint16_t value);
    static KTag* createUInt32(unsigned char id, uint32_t value);
    static KTag* createString(unsigned char id, const char* text);
};

class KMSG_API KMsg {
public:
    unsigned char type;  // message type, read directly by the readers

    explicit KMsg(unsigned char type);
    ~KMsg();
    KMsg(const KMsg&) = delete;
    KMsg& operator=(const KMsg&) = delete;

    // Appends the tag; the message owns it from then on. A null tag is ignored.
    void addTag(KTag* tag);

    // Serialises into buffer, at most size bytes. Returns the length written,
    // or 0 when the message does not fit (the buffer's content is then
    // unspecified and must not be used).
    unsigned short getMsg(void* buffer, unsigned short size);

    // Parses exactly length bytes. Returns a new message, or null when the
    // bytes are not exactly one well-formed message. Never reads outside
    // [data, data + length).
    static KMsg* parseMsg(const void* data, unsigned short length);

    // Tag cursor: gotoFirst() resets it, getTag() returns the next tag in the
    // order of addition, or null after the last.
    void gotoFirst();
    KTag* getTag();

private:
    KTag* first = nullptr;
    KTag* last = nullptr;
    KTag* cursor = nullptr;
    // A parsed message builds all its tags in this one block.
    void* arena = nullptr;
};

#endif
