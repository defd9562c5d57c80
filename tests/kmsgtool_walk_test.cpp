// kmsgtool_walk_test.cpp -- kmsgtool's walk of the wire format finds a fault
// exactly where the parser rejects the bytes.
#include "tools/kmsgtool/walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/kmsg/kmsg.h"
#include "vocabulary/vocabulary.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Gives the parser's verdict alone: a null result means the bytes were rejected, and the
// unique_ptr frees an accepted message. The length is narrowed to unsigned short, so an input must
// stay below 65536 bytes.
bool parses(const Bytes& in) {
    std::unique_ptr<KMsg> msg(KMsg::parseMsg(in.data(), static_cast<unsigned short>(in.size())));
    return msg != nullptr;
}

// Copies out just the bytes that getMsg reports as written. A count of 0 gives an empty vector,
// which the test refuses before it walks a sample.
Bytes serialise(KMsg& msg) {
    unsigned char buffer[MSG_BUFFER_SIZE];
    const unsigned short n = msg.getMsg(buffer, sizeof buffer);
    return Bytes(buffer, buffer + n);
}

// Messages with tags of every kind, with and without a dictionary kind.
std::vector<Bytes> samples() {
    unsigned char lock[5] = {0x10, 0x2D, 0xF2, 0x2A, 0x22};
    KMsg request(MSG_REQUEST);
    request.addTag(KTagFactory::createKTag(TAG_OPEN, 0));
    request.addTag(KTagFactory::createKTag(TAG_LOCKTAG, lock, sizeof lock));
    KMsg mixed(MSG_RECORD);
    mixed.addTag(new KTagString(46, "a=b"));
    mixed.addTag(new KTagUInt32(60, 0xFFFFFFFF));
    mixed.addTag(new KTagUInt16(TAG_PORT, 255));
    // A tag with no data at all, so the walk meets a zero length in the middle of a message.
    mixed.addTag(new KTagBytes(255, nullptr, 0));
    mixed.addTag(new KTagString(TAG_KEYNAME, ""));
    mixed.addTag(new KTagUInt8(70, 7));
    KMsg empty(7);
    return {serialise(request), serialise(mixed), serialise(empty)};
}

TEST(KmsgtoolWalk, AgreesWithTheParserOnEveryCutAndEveryByteValue) {
    for (const Bytes& good : samples()) {
        ASSERT_FALSE(good.empty());
        WireFault fault;
        EXPECT_FALSE(findWireFault(good.data(), good.size(), fault)) << fault.why;
        // Stops one short of the full size, because the whole message is valid. Length 0 is
        // included, so the walk also gets an empty input.
        for (size_t len = 0; len < good.size(); ++len) {
            const Bytes cut(good.begin(), good.begin() + static_cast<long>(len));
            ASSERT_TRUE(findWireFault(cut.data(), cut.size(), fault)) << "cut at " << len;
            EXPECT_LE(fault.offset, len) << fault.why;
        }
        Bytes longer = good;
        longer.push_back(0);
        ASSERT_TRUE(findWireFault(longer.data(), longer.size(), fault));
        // The added byte sits at index good.size(), so the fault must point at it and not at an
        // earlier tag.
        EXPECT_EQ(fault.offset, good.size()) << fault.why;
        for (size_t at = 0; at < good.size(); ++at) {
            // The 256 values include the byte's own, so the unchanged message is compared too.
            // Some other values may also give a valid message, hence the comparison with the
            // parser rather than a fixed answer.
            for (int value = 0; value < 256; ++value) {
                Bytes changed = good;
                changed[at] = static_cast<unsigned char>(value);
                const bool found = findWireFault(changed.data(), changed.size(), fault);
                ASSERT_EQ(found, !parses(changed)) << "byte " << at << " = " << value << ": " << fault.why;
                if (found) {
                    EXPECT_LE(fault.offset, changed.size()) << fault.why;
                }
            }
        }
    }
}

}  // namespace
