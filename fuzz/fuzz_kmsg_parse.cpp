// fuzz_kmsg_parse.cpp -- KMsg::parseMsg on arbitrary bytes.
//
// Properties: every parsed tag is an object of its kind's class and of its
// identifier's dictionary kind; the getters never write past the size they
// are given; a parsed message serialises back to exactly the input (the
// encoding is canonical), does not fit one byte less, and parses again into
// the same type and tags.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/kmsg/kmsg.h"
#include "vocabulary/vocabulary.h"

namespace {

// Proves a tag's class with dynamic_cast before calling its getters, then has text and bytes
// copied into heap buffers of several sizes to test truncation.
void readTag(const KTag* tag) {
    const TagKind dict = dictionaryKind(tag->id);
    // KIND_NONE sets no expectation, so a tag with such an identifier passes with whatever kind it
    // carries.
    FUZZ_CHECK(dict == KIND_NONE || dict == tag->kind);
    switch (tag->kind) {
    case KIND_UINT8: FUZZ_CHECK(dynamic_cast<const KTagUInt8*>(tag)); break;
    case KIND_UINT16: FUZZ_CHECK(dynamic_cast<const KTagUInt16*>(tag)); break;
    case KIND_UINT32: FUZZ_CHECK(dynamic_cast<const KTagUInt32*>(tag)); break;
    case KIND_TEXT: {
        auto* s = dynamic_cast<const KTagString*>(tag);
        FUZZ_CHECK(s && strlen(s->text()) == s->length());
        for (unsigned short size : {0, 1, 32, 128}) {
            // Exactly size bytes on the heap: ASan sees any write beyond.
            std::unique_ptr<char[]> buf(new char[size]);
            s->getValue(buf.get(), size);
            // Size 0 leaves no room even for a terminator, so there is nothing to read back; the
            // call only has to write nothing.
            if (size == 0) continue;
            // One byte goes to the terminator: a text of 40 characters gives 31 at size 32, and
            // all 40 at size 128.
            const size_t want = s->length() < size ? s->length() : size - 1u;
            FUZZ_CHECK(strlen(buf.get()) == want && memcmp(buf.get(), s->text(), want) == 0);
        }
        break;
    }
    case KIND_BYTES: {
        auto* b = dynamic_cast<const KTagBytes*>(tag);
        FUZZ_CHECK(b != nullptr);
        for (unsigned short size : {static_cast<unsigned short>(5), b->length()}) {
            std::unique_ptr<unsigned char[]> buf(new unsigned char[size]);
            b->getValue(buf.get(), size);
            // Bytes carry no terminator, so the whole buffer counts: a value of 8 bytes yields 5
            // in the first buffer and 8 in the second.
            const size_t n = b->length() < size ? b->length() : size;
            FUZZ_CHECK(n == 0 || memcmp(buf.get(), b->bytes(), n) == 0);
        }
        break;
    }
    default: FUZZ_CHECK(!"kind out of range");
    }
}

// The static casts rest on earlier checks: readTag has proved the class of a, and b must have the
// same kind to get past the first line.
bool sameValue(const KTag* a, const KTag* b) {
    if (a->id != b->id || a->kind != b->kind) return false;
    switch (a->kind) {
    case KIND_UINT8:
        return static_cast<const KTagUInt8*>(a)->getValue() == static_cast<const KTagUInt8*>(b)->getValue();
    case KIND_UINT16:
        return static_cast<const KTagUInt16*>(a)->getValue() == static_cast<const KTagUInt16*>(b)->getValue();
    case KIND_UINT32:
        return static_cast<const KTagUInt32*>(a)->getValue() == static_cast<const KTagUInt32*>(b)->getValue();
    case KIND_TEXT: {
        auto* x = static_cast<const KTagString*>(a);
        auto* y = static_cast<const KTagString*>(b);
        return x->length() == y->length() && memcmp(x->text(), y->text(), x->length()) == 0;
    }
    default: {
        auto* x = static_cast<const KTagBytes*>(a);
        auto* y = static_cast<const KTagBytes*>(b);
        return x->length() == y->length() && (x->length() == 0 || memcmp(x->bytes(), y->bytes(), x->length()) == 0);
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Lengths are unsigned short here, so longer input is cut to 65535 bytes; a bare cast would
    // turn 65536 into 0.
    const unsigned short len = size > 0xFFFF ? 0xFFFF : static_cast<unsigned short>(size);
    std::unique_ptr<KMsg> msg(KMsg::parseMsg(data, len));
    if (!msg) return 0;
    msg->gotoFirst();
    while (KTag* tag = msg->getTag()) readTag(tag);

    std::vector<unsigned char> out(len);
    FUZZ_CHECK(msg->getMsg(out.data(), len) == len && memcmp(out.data(), data, len) == 0);
    // Relies on parseMsg giving null for empty input: with len 0, len - 1u would wrap to a huge
    // size.
    std::vector<unsigned char> small(len - 1u);
    FUZZ_CHECK(msg->getMsg(small.data(), len - 1u) == 0);
    unsigned char fixed[MSG_BUFFER_SIZE];
    const unsigned short fits = msg->getMsg(fixed, sizeof fixed);
    // A message larger than the fixed buffer must be refused with 0, not cut to fit.
    FUZZ_CHECK(len <= sizeof fixed ? fits == len && memcmp(fixed, data, len) == 0 : fits == 0);

    std::unique_ptr<KMsg> again(KMsg::parseMsg(out.data(), len));
    FUZZ_CHECK(again && again->type == msg->type);
    // The first pass left msg's cursor at the end, so it is rewound before both messages are
    // walked in step.
    msg->gotoFirst();
    again->gotoFirst();
    for (;;) {
        KTag* a = msg->getTag();
        KTag* b = again->getTag();
        // Both walks must end on the same call; otherwise one parse gave more tags than the other.
        FUZZ_CHECK((a == nullptr) == (b == nullptr));
        if (a == nullptr) break;
        FUZZ_CHECK(sameValue(a, b));
    }
    return 0;
}
