// kmsgtool_walk.cpp -- finding the first fault in a message's bytes.
#include "tools/kmsgtool_walk.h"

#include <cstdint>
#include <cstring>

#include "keyclient/vocabulary.h"

namespace {

// Checks a message against the sizes, kinds and value lengths set out here and reports the first
// byte that breaks a rule. The message head gives the tag count; findWireFault calls tagFault for
// one tag after another, and both share a position that moves only over bytes already checked.
// Bytes left after the last tag are a fault too.
constexpr size_t kMaxMessage = 0xFFFF;
constexpr size_t kHead = 3;
constexpr size_t kTagHead = 4;

const char* kindName(unsigned kind) {
    switch (kind) {
    case KIND_TEXT: return "text";
    case KIND_UINT32: return "u32";
    case KIND_UINT16: return "u16";
    case KIND_UINT8: return "u8";
    case KIND_BYTES: return "bytes";
    default: return "?";
    }
}

// The value length that a number kind must have; 0 for text and bytes.
size_t numberLength(unsigned kind) {
    switch (kind) {
    case KIND_UINT32: return 4;
    case KIND_UINT16: return 2;
    case KIND_UINT8: return 1;
    default: return 0;
    }
}

// The high byte comes first: 0x01 0x02 gives 258. The caller makes sure that both bytes are there.
unsigned be16(const unsigned char* p) { return static_cast<unsigned>(p[0] << 8 | p[1]); }

// The result is true in every case, so a failed check can record its fault and return in one
// statement.
bool fault(WireFault& f, size_t offset, const std::string& why) {
    f.offset = offset;
    f.why = why;
    return true;
}

// The tag at data[at]: its rules, with the position left in at.
bool tagFault(const unsigned char* data, size_t length, size_t& at, const std::string& name,
              WireFault& f) {
    if (length - at < kTagHead) return fault(f, at, name + ": the input ends inside its head");
    const unsigned id = data[at];
    const unsigned kind = data[at + 1];
    const size_t valueLength = be16(data + at + 2);
    const std::string tag = name + " (id " + std::to_string(id) + ")";
    // This goes before the dictionary check, so a kind out of range is reported as such whatever
    // the identifier expects.
    if (kind < KIND_TEXT || kind > KIND_BYTES) {
        return fault(f, at + 1, tag + ": kind " + std::to_string(kind) + " is not 1 to 5");
    }
    const unsigned expected = dictionaryKind(static_cast<unsigned char>(id));
    // KIND_NONE means that the dictionary sets no kind for this identifier, and any kind in range
    // passes.
    if (expected != KIND_NONE && expected != kind) {
        return fault(f, at + 1, tag + ": kind " + kindName(kind) + ", but this identifier is " +
                                    kindName(expected));
    }
    const size_t number = numberLength(kind);
    // Text and bytes give 0 here and may have any length, none included. A u16 with 4 value bytes
    // fails at the length field, two bytes into the tag.
    if (number != 0 && valueLength != number) {
        return fault(f, at + 2, tag + ": a " + kindName(kind) + " value of " +
                                    std::to_string(valueLength) + " bytes");
    }
    at += kTagHead;
    if (length - at < valueLength) {
        return fault(f, at, tag + ": its " + std::to_string(valueLength) +
                                " value bytes run past the end of the input");
    }
    // The search must follow the bounds check above, or it could read past the input. An empty
    // text finds nothing and passes; a bytes value may hold zeros.
    const void* nul = kind == KIND_TEXT ? memchr(data + at, 0, valueLength) : nullptr;
    if (nul != nullptr) {
        return fault(f, static_cast<const unsigned char*>(nul) - data, tag + ": a NUL byte in the text");
    }
    at += valueLength;
    return false;
}

}  // namespace

bool findWireFault(const unsigned char* data, size_t length, WireFault& f) {
    if (length > kMaxMessage) return fault(f, kMaxMessage, "longer than the 65535 bytes of a message");
    if (length < kHead) return fault(f, 0, "the input ends inside the message head (3 bytes)");
    const unsigned count = be16(data + 1);
    size_t at = kHead;
    for (unsigned i = 1; i <= count; ++i) {
        const std::string name = "tag " + std::to_string(i) + " of " + std::to_string(count);
        if (tagFault(data, length, at, name, f)) return true;
    }
    // With one tag of 2 value bytes the message ends at 3 + 4 + 2 = 9, so a 10-byte input has its
    // fault at offset 9.
    if (at < length) {
        const size_t extra = length - at;
        return fault(f, at, std::to_string(extra) + (extra == 1 ? " byte follows" : " bytes follow") +
                                " the last tag");
    }
    return false;
}
