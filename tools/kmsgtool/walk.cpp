// walk.cpp -- finding the first fault in a message's bytes.
#include "tools/kmsgtool/walk.h"

#include <cstdint>
#include <cstring>

#include "platform/kmsg/wire_rules.h"
#include "vocabulary/vocabulary.h"

namespace {

using wire::kindName;

// Walks a message from its head through the announced number of tags and stops at the first byte
// that breaks a rule. fault fills in the result and returns true, so a failed check can return it
// directly; tagFault returns false once it has moved the shared position past a sound tag.
// findWireFault then accepts only input that ends exactly where the last tag does.
bool fault(WireFault& f, size_t offset, const std::string& why) {
    f.offset = offset;
    f.why = why;
    return true;
}

// The tag at data[at]: its rules, with the position left in at.
bool tagFault(const unsigned char* data, size_t length, size_t& at, const std::string& name, WireFault& f) {
    // The position never exceeds length, as it moves only over bytes already checked, so this
    // subtraction cannot wrap. The head must be complete before its fields are read.
    if (length - at < wire::kTagHeadSize) {
        return fault(f, at, name + ": the input ends inside its head");
    }
    const unsigned id = data[at];
    const unsigned kind = data[at + 1];
    const unsigned valueLength = wire::getU16(data + at + 2);
    const unsigned expected = dictionaryKind(static_cast<unsigned char>(id));
    const std::string tag = name + " (id " + std::to_string(id) + ")";
    switch (wire::headFault(kind, expected, valueLength)) {
    case wire::HeadFault::KIND: return fault(f, at + 1, tag + ": kind " + std::to_string(kind) + " is not 1 to 5");
    case wire::HeadFault::NOT_DICTIONARY_KIND:
        return fault(f, at + 1, tag + ": kind " + kindName(kind) + ", but this identifier is " + kindName(expected));
    case wire::HeadFault::NUMBER_LENGTH:
        return fault(f, at + 2, tag + ": a " + kindName(kind) + " value of " + std::to_string(valueLength) + " bytes");
    case wire::HeadFault::NONE: break;
    }
    // Past the head first, so that a value running over the end is reported at its first byte, not
    // at the tag's.
    at += wire::kTagHeadSize;
    if (length - at < valueLength) {
        return fault(f, at,
                     tag + ": its " + std::to_string(valueLength) + " value bytes run past the end of the input");
    }
    const void* nul = wire::textNul(kind, data + at, valueLength);
    if (nul != nullptr) {
        return fault(f, static_cast<const unsigned char*>(nul) - data, tag + ": a NUL byte in the text");
    }
    at += valueLength;
    return false;
}

}  // namespace

bool findWireFault(const unsigned char* data, size_t length, WireFault& f) {
    if (length > wire::kMaxLength) return fault(f, wire::kMaxLength, "longer than the 65535 bytes of a message");
    if (length < wire::kMsgHeadSize) return fault(f, 0, "the input ends inside the message head (3 bytes)");
    const unsigned count = wire::getU16(data + 1);
    size_t at = wire::kMsgHeadSize;
    // A count larger than the input holds needs no check of its own: the first tag without a full
    // head ends the loop.
    for (unsigned i = 1; i <= count; ++i) {
        const std::string name = "tag " + std::to_string(i) + " of " + std::to_string(count);
        if (tagFault(data, length, at, name, f)) return true;
    }
    if (at < length) {
        const size_t extra = length - at;
        return fault(f, at, std::to_string(extra) + (extra == 1 ? " byte follows" : " bytes follow") + " the last tag");
    }
    return false;
}
