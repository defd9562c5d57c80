// kmsg_test.cpp -- tags, the factory, serialisation and parsing of messages.
#include "platform/kmsg/kmsg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/program.h"
#include "vocabulary/vocabulary.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Parses from a heap block of exactly the input's size, so that the address
// sanitizer reports any read past the end.
std::unique_ptr<KMsg> parse(const Bytes& in) {
    std::unique_ptr<unsigned char[]> block(new unsigned char[in.size() + 1]);
    // data() of an empty vector may be null, and memcpy must not be given a null pointer even for
    // zero bytes, so an empty input skips the copy.
    if (!in.empty()) std::memcpy(block.get(), in.data(), in.size());
    // The caller owns the parsed message. The block is freed on return, so tests that read tags
    // afterwards rely on the message holding its own copies of the values.
    return std::unique_ptr<KMsg>(KMsg::parseMsg(block.get(), static_cast<unsigned short>(in.size())));
}

// getMsg returns the number of bytes written, or 0 when it refuses the message or the capacity is
// too small. A refusal therefore comes out as an empty vector, which is what the tests look for.
// The default capacity is the largest an unsigned short can hold.
Bytes serialise(KMsg& msg, unsigned short capacity = 0xFFFF) {
    std::unique_ptr<unsigned char[]> block(new unsigned char[capacity]);
    unsigned short n = msg.getMsg(block.get(), capacity);
    return Bytes(block.get(), block.get() + n);
}

// The kind of the tag's class, KIND_NONE for a class of no kind.
unsigned classOf(const KTag* tag) {
    // The runtime class decides, not the tag's kind member, so a test can compare the two. A null
    // tag fails every cast and gives KIND_NONE.
    if (dynamic_cast<const KTagUInt8*>(tag)) return KIND_UINT8;
    if (dynamic_cast<const KTagUInt16*>(tag)) return KIND_UINT16;
    if (dynamic_cast<const KTagUInt32*>(tag)) return KIND_UINT32;
    if (dynamic_cast<const KTagString*>(tag)) return KIND_TEXT;
    if (dynamic_cast<const KTagBytes*>(tag)) return KIND_BYTES;
    return KIND_NONE;
}

// A readable form of a tag: "id:kind=value", with the value read through the
// class that the kind names.
std::string describe(const KTag* tag) {
    // The number after the colon is the kind member, while the word after the equals sign comes
    // from the runtime class: in "36:3=u16 65535" a disagreement between the two would be visible.
    std::string s = std::to_string(tag->id) + ":" + std::to_string(tag->kind) + "=";
    if (auto t = dynamic_cast<const KTagUInt8*>(tag)) return s + "u8 " + std::to_string(t->getValue());
    if (auto t = dynamic_cast<const KTagUInt16*>(tag)) return s + "u16 " + std::to_string(t->getValue());
    if (auto t = dynamic_cast<const KTagUInt32*>(tag)) return s + "u32 " + std::to_string(t->getValue());
    if (auto t = dynamic_cast<const KTagString*>(tag)) {
        EXPECT_EQ(t->text()[t->length()], '\0');
        return s + "text " + std::string(t->text(), t->length());
    }
    if (auto t = dynamic_cast<const KTagBytes*>(tag)) {
        std::string hex = s + "bytes ";
        char pair[3];
        for (unsigned i = 0; i < t->length(); ++i) {
            // Two digits per byte keep the leading zeros, so 0x00 gives "00" and byte boundaries
            // stay readable. pair holds the two digits and the NUL.
            std::snprintf(pair, sizeof pair, "%02X", t->bytes()[i]);
            hex += pair;
        }
        return hex;
    }
    return s + "foreign";
}

std::vector<std::string> describeAll(KMsg& msg) {
    std::vector<std::string> out;
    // getTag hands out the tag at the cursor and moves on, so a full walk has to rewind first. The
    // cursor is left at the end afterwards.
    msg.gotoFirst();
    while (const KTag* tag = msg.getTag()) out.push_back(describe(tag));
    return out;
}

// A message with every kind, extreme values, empty values and an identifier
// without a dictionary kind.
void fillEveryKind(KMsg& msg) {
    static const unsigned char raw[] = {0x00, 0xFF, 0x10, 0x2D};
    // The message takes ownership of each added tag and destroys it, so every tag here comes from
    // new and is not deleted by the caller.
    msg.addTag(new KTagUInt8(TAG_OPEN, 0));
    msg.addTag(new KTagUInt8(TAG_PROGRESS, 255));
    msg.addTag(new KTagUInt16(TAG_PORT, 0xFFFF));
    msg.addTag(new KTagUInt32(TAG_SERIAL, 0xFFFFFFFFu));
    msg.addTag(new KTagUInt32(TAG_LOCK, 0x01020304u));
    msg.addTag(new KTagString(TAG_KEYNAME, ""));
    msg.addTag(new KTagString(TAG_RESULT, "done = ok"));
    msg.addTag(new KTagBytes(TAG_LOCKTAG, nullptr, 0));
    msg.addTag(new KTagBytes(TAG_LOCKTAG, raw, sizeof raw));
    msg.addTag(new KTagString(60, "free"));
    msg.addTag(new KTagUInt8(TAG_OPEN, 1));  // repeated identifier keeps its place
}

// One string for each addTag call in fillEveryKind, in the same order, so the two must change
// together. 0x01020304, for example, appears as 16909060.
const std::vector<std::string> kEveryKind = {
    "21:4=u8 0",           "11:4=u8 255", "36:3=u16 65535",      "0:2=u32 4294967295", "14:2=u32 16909060", "1:1=text ",
    "20:1=text done = ok", "19:5=bytes ", "19:5=bytes 00FF102D", "60:1=text free",     "21:4=u8 1",
};

TEST(KMsgWire, RoundTripKeepsTypeTagsAndOrder) {
    KMsg msg(0xFE);
    fillEveryKind(msg);
    Bytes wire = serialise(msg);
    ASSERT_FALSE(wire.empty());
    auto back = parse(wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, 0xFE);
    EXPECT_EQ(describeAll(*back), kEveryKind);
    // Serialising the parsed message again must give the same bytes, which also covers anything
    // describe does not show.
    EXPECT_EQ(serialise(*back), wire);
}

TEST(KMsgWire, EncodingIsBigEndian) {
    KMsg msg(MSG_REQUEST);
    const unsigned char lock[5] = {0x10, 0x2D, 0xF2, 0x2A, 0x22};
    msg.addTag(new KTagUInt8(TAG_OPEN, 0));
    msg.addTag(new KTagBytes(TAG_LOCKTAG, lock, 5));
    msg.addTag(new KTagUInt16(TAG_PORT, 0x1234));
    msg.addTag(new KTagUInt32(TAG_TXNUM, 0xA1B2C3D4u));
    msg.addTag(new KTagString(TAG_DESC, "ab"));
    // The head is the type, then the tag count in two bytes. Each further row is one tag:
    // identifier, kind, two-byte length, value. The port 0x1234 thus becomes 36, 3, then length 0,
    // 2, then 0x12, 0x34, high byte first.
    const Bytes expected = {1,  0, 5,                                   //
                            21, 4, 0, 1, 0,                             //
                            19, 5, 0, 5, 0x10, 0x2D, 0xF2, 0x2A, 0x22,  //
                            36, 3, 0, 2, 0x12, 0x34,                    //
                            15, 2, 0, 4, 0xA1, 0xB2, 0xC3, 0xD4,        //
                            23, 1, 0, 2, 'a',  'b'};
    EXPECT_EQ(serialise(msg), expected);

    // Without tags the three-byte head is the whole message, with a count of zero.
    KMsg empty(7);
    EXPECT_EQ(serialise(empty), (Bytes{7, 0, 0}));
}

TEST(KMsgWire, GetMsgNeedsTheWholeCapacity) {
    KMsg msg(1);
    fillEveryKind(msg);
    const size_t full = serialise(msg).size();
    ASSERT_GT(full, 0u);
    // fillEveryKind gives 3 bytes of head, 11 tag heads of 4 bytes and 30 bytes of values, 77 in
    // all. Capacities 0 to 76 must therefore give 0, while 77 and 78 give 77. A message that does
    // not fit is refused whole, not cut.
    for (unsigned cap = 0; cap <= full + 1; ++cap) {
        // A block of exactly cap bytes: writing past it is reported by ASan.
        std::unique_ptr<unsigned char[]> block(new unsigned char[cap]);
        unsigned short n = msg.getMsg(block.get(), static_cast<unsigned short>(cap));
        EXPECT_EQ(n, cap < full ? 0u : full) << "capacity " << cap;
    }
    // 1024 bytes would be enough for this message, so the null buffer alone causes the 0.
    EXPECT_EQ(msg.getMsg(nullptr, 1024), 0);
}

TEST(KMsgWire, LargestMessageFitsTheLargestCapacity) {
    // 3 + 4 + 65528 = 65535 bytes; one more text byte no longer fits.
    std::string text(65528, 'x');
    KMsg fits(1);
    fits.addTag(new KTagString(TAG_REF, text.c_str()));
    Bytes wire = serialise(fits);
    ASSERT_EQ(wire.size(), 65535u);
    auto back = parse(wire);
    ASSERT_TRUE(back);
    back->gotoFirst();
    EXPECT_EQ(static_cast<KTagString*>(back->getTag())->length(), 65528);

    // A text of 65529 characters still fits the tag's own two-byte length. The whole message would
    // be 65536 bytes, one more than an unsigned short can express, and that is why it is refused.
    text += 'x';
    KMsg tooBig(1);
    tooBig.addTag(new KTagString(TAG_REF, text.c_str()));
    EXPECT_TRUE(serialise(tooBig).empty());
}

TEST(KMsgWire, GetMsgRefusesTagsThatCouldNotBeParsedBack) {
    // Identifier 60 has no dictionary kind, so the dictionary cannot be the reason for the
    // refusal: what is left is the kind member naming bytes while the class is the one-byte
    // number.
    auto tampered = new KTagUInt8(60, 1);
    tampered->kind = KIND_BYTES;
    KTag* cases[] = {
        new KTagUInt8(TAG_LOCKTAG, 0),  // dictionary says bytes
        new KTagString(TAG_OPEN, "x"),  // dictionary says u8
        new KTagUInt16(TAG_SERIAL, 0),  // dictionary says u32
        tampered,                       // kind member disagrees with class
    };
    for (KTag* tag : cases) {
        KMsg msg(1);
        // A valid tag comes first, so the test also shows that one bad tag refuses the whole
        // message instead of leaving the part before it.
        msg.addTag(new KTagUInt8(TAG_OPEN, 0));
        msg.addTag(tag);
        EXPECT_TRUE(serialise(msg).empty()) << describe(tag);
    }
}

TEST(KMsgParse, EveryTruncationAndTrailingByteIsRejected) {
    KMsg msg(1);
    fillEveryKind(msg);
    const Bytes wire = serialise(msg);
    ASSERT_TRUE(parse(wire));
    // Some cuts fall exactly between two tags. What remains is then well formed tag by tag, but
    // holds fewer tags than the count in the head announces, so it must be rejected as well.
    for (size_t len = 0; len < wire.size(); ++len) {
        EXPECT_FALSE(parse(Bytes(wire.data(), wire.data() + len))) << "length " << len;
    }
    Bytes longer = wire;
    longer.push_back(0);
    EXPECT_FALSE(parse(longer));
    EXPECT_EQ(KMsg::parseMsg(nullptr, static_cast<unsigned short>(wire.size())), nullptr);
}

TEST(KMsgParse, MalformedInputIsRejected) {
    struct Case {
        const char* what;
        Bytes in;
    };
    // The bytes are type, two-byte count, then identifier, kind, two-byte length and value. Each
    // row is meant to break one rule: identifier 60, for example, accepts every valid kind, so its
    // rows fail on the kind number or the length and not on the dictionary.
    const Case cases[] = {
        {"kind 0", {1, 0, 1, 60, 0, 0, 0}},
        {"kind 6", {1, 0, 1, 60, 6, 0, 0}},
        {"u8 of two bytes", {1, 0, 1, 21, 4, 0, 2, 0, 0}},
        {"u8 of no bytes", {1, 0, 1, 60, 4, 0, 0}},
        {"u16 of one byte", {1, 0, 1, 36, 3, 0, 1, 0}},
        {"u32 of three bytes", {1, 0, 1, 0, 2, 0, 3, 0, 0, 0}},
        {"u32 of five bytes", {1, 0, 1, 60, 2, 0, 5, 0, 0, 0, 0, 0}},
        {"lock tag as text", {1, 0, 1, 19, 1, 0, 1, 'x'}},
        {"serial as u8", {1, 0, 1, 0, 4, 0, 1, 0}},
        {"NUL inside text", {1, 0, 1, 1, 1, 0, 3, 'a', 0, 'b'}},
        {"NUL ending text", {1, 0, 1, 1, 1, 0, 2, 'a', 0}},
        {"count above tags", {1, 0, 2, 21, 4, 0, 1, 0}},
        {"count below tags", {1, 0, 0, 21, 4, 0, 1, 0}},
        {"length past the end", {1, 0, 1, 19, 5, 0xFF, 0xFF, 1, 2}},
        {"count of 65535, no tags", {1, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) EXPECT_FALSE(parse(c.in)) << c.what;
}

// Every identifier against every kind: accepted exactly when the dictionary
// names that kind or none; the parsed tag is then of that kind's class.
// The kind of every identifier, written out from the vocabulary's table
// rather than taken from the code's: a wrong kind in the code's table would
// also be in keyd-sim, which shares it, and no round trip could show it.
TagKind vocabularyKind(unsigned id) {
    // Each row covers the identifiers after the previous row's last up to its own last, so the
    // rows must stay in rising order. Identifier 12 passes 0 and 9 and stops at 13, which gives
    // KIND_UINT8.
    const struct {
        unsigned last;
        TagKind kind;
    } ranges[] = {
        {0, KIND_UINT32},  {9, KIND_TEXT},    {13, KIND_UINT8},  {18, KIND_UINT32}, {19, KIND_BYTES},  {20, KIND_TEXT},
        {22, KIND_UINT8},  {23, KIND_TEXT},   {24, KIND_UINT32}, {25, KIND_UINT8},  {30, KIND_UINT32}, {31, KIND_UINT8},
        {32, KIND_UINT32}, {34, KIND_UINT8},  {35, KIND_TEXT},   {36, KIND_UINT16}, {37, KIND_BYTES},  {38, KIND_TEXT},
        {40, KIND_UINT32}, {41, KIND_UINT16}, {42, KIND_UINT32}, {43, KIND_TEXT},   {44, KIND_UINT16}, {45, KIND_UINT8},
        {46, KIND_NONE},   {47, KIND_TEXT},   {49, KIND_BYTES},
    };
    for (const auto& r : ranges) {
        if (id <= r.last) return r.kind;
    }
    return KIND_NONE;  // 50 and above
}

TEST(ProtocolDictionary, EveryIdentifierHasTheVocabularysKind) {
    // The counter is wider than a byte because an unsigned char would wrap from 255 to 0 and the
    // loop would not end.
    for (unsigned id = 0; id <= 255; ++id) {
        EXPECT_EQ(dictionaryKind(static_cast<unsigned char>(id)), vocabularyKind(id)) << "id " << id;
    }
}

// The head and the message-type table, as the device's own message library
// reads them: 9 types in order; 0, 1, 3 and 7 marked, each with a list of
// one zero; the others unmarked, without a list. Every tag entry names its
// own identifier.
TEST(ProtocolDictionary, TheHeadAndTheMessageTypeTableAreTheDevices) {
    // ASSERT ends the test here, since the next line dereferences the pointer. The table pointers
    // below are asserted for the same reason before they are indexed.
    ASSERT_NE(protocolDictionary, nullptr);
    const KProtocolDictionary& d = *protocolDictionary;
    EXPECT_EQ(d.head[0], 1);
    EXPECT_EQ(d.head[1], 1);
    EXPECT_EQ(d.msgTypeCount, 9);
    EXPECT_EQ(d.tagCount, 55);
    EXPECT_EQ(d.reserved, 0u);
    ASSERT_NE(d.msgTypes, nullptr);
    ASSERT_NE(d.tags, nullptr);
    const unsigned char marked[9] = {1, 1, 0, 1, 0, 0, 0, 1, 0};
    for (unsigned t = 0; t < 9; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(d.msgTypes[t].type, t);
        EXPECT_EQ(d.msgTypes[t].mark, marked[t]);
        if (marked[t] != 0) {
            ASSERT_NE(d.msgTypes[t].list, nullptr);
            EXPECT_EQ(d.msgTypes[t].list[0], 0);
        } else {
            EXPECT_EQ(d.msgTypes[t].list, nullptr);
        }
    }
    // An entry's position equals its identifier, so inserting or removing a row shifts the later
    // ones and fails here.
    for (unsigned id = 0; id < 55; ++id) EXPECT_EQ(d.tags[id].id, id);
}

TEST(KMsgParse, KindMustMatchTheDictionary) {
    // Indexed by kind, with an unused entry for 0. Each value has a valid form and length for its
    // kind, so a rejection can be put down to the dictionary. Nothing is longer than four bytes,
    // which is why the high length byte below is a constant 0.
    const Bytes values[6] = {{}, {'t', 'x'}, {1, 2, 3, 4}, {1, 2}, {9}, {0xAB}};
    for (unsigned id = 0; id <= 255; ++id) {
        for (unsigned kind = KIND_TEXT; kind <= KIND_BYTES; ++kind) {
            const Bytes& v = values[kind];
            Bytes in = {4,
                        0,
                        1,
                        static_cast<unsigned char>(id),
                        static_cast<unsigned char>(kind),
                        0,
                        static_cast<unsigned char>(v.size())};
            in.insert(in.end(), v.begin(), v.end());
            const TagKind dict = vocabularyKind(id);
            // Identifier 19 is a bytes tag and accepts one of the five kinds; identifier 60 has no
            // kind and accepts all five.
            const bool accept = dict == KIND_NONE || dict == kind;
            auto msg = parse(in);
            ASSERT_EQ(static_cast<bool>(msg), accept) << "id " << id << " kind " << kind;
            if (!msg) continue;
            msg->gotoFirst();
            const KTag* tag = msg->getTag();
            ASSERT_NE(tag, nullptr);
            EXPECT_EQ(tag->kind, kind);
            EXPECT_EQ(classOf(tag), kind) << "id " << id;
        }
    }
}

TEST(KTagFactory, OneByteFormTakesTheDictionaryNumberKind) {
    struct Case {
        unsigned char id;
        TagKind kind;
    };
    // Identifiers with a number kind take that width. Those of text or bytes kind, and those
    // without a kind such as 46 and 200, fall back to the one-byte number.
    const Case cases[] = {
        {TAG_SERIAL, KIND_UINT32}, {TAG_START, KIND_UINT32},  {TAG_OPEN, KIND_UINT8}, {TAG_PORT, KIND_UINT16},
        {TAG_KEYNAME, KIND_UINT8}, {TAG_LOCKTAG, KIND_UINT8}, {46, KIND_UINT8},       {200, KIND_UINT8},
    };
    for (const Case& c : cases) {
        // The cast selects the one-byte form of createKTag. The tag is not added to a message, so
        // the test has to free it. 200 lies above 127, so a sign extension on the way to a wider
        // kind would change the value.
        std::unique_ptr<KTag> tag(KTagFactory::createKTag(c.id, static_cast<unsigned char>(200)));
        EXPECT_EQ(tag->id, c.id);
        EXPECT_EQ(tag->kind, c.kind) << "id " << int(c.id);
        EXPECT_EQ(classOf(tag.get()), c.kind) << "id " << int(c.id);
        uint32_t value = 0;
        if (auto t = dynamic_cast<KTagUInt8*>(tag.get())) value = t->getValue();
        if (auto t = dynamic_cast<KTagUInt16*>(tag.get())) value = t->getValue();
        if (auto t = dynamic_cast<KTagUInt32*>(tag.get())) value = t->getValue();
        EXPECT_EQ(value, 200u) << "id " << int(c.id);
    }
}

TEST(KTagFactory, RequestMarkersRoundTrip) {
    unsigned char lock[5] = {0x00, 0x0A, 0x00, 0x0B, 0x0C};
    KMsg msg(MSG_REQUEST);
    // The one-byte zero is widened here, because TAG_SERIAL is a 32-bit tag, and is expected back
    // as "0:2=u32 0". TAG_CLOSE stays a single byte.
    msg.addTag(KTagFactory::createKTag(TAG_SERIAL, static_cast<unsigned char>(0)));
    msg.addTag(KTagFactory::createKTag(TAG_CLOSE, static_cast<unsigned char>(0)));
    msg.addTag(KTagFactory::createKTag(TAG_LOCKTAG, lock, sizeof lock));
    msg.addTag(KTagFactory::createKTag(TAG_START, static_cast<unsigned char>(0)));
    msg.addTag(KTagFactory::createUInt16(TAG_PORT, 4242));
    msg.addTag(KTagFactory::createUInt32(TAG_LAT, 0x80000000u));
    msg.addTag(KTagFactory::createString(TAG_SERVER, "host"));
    auto back = parse(serialise(msg, MSG_BUFFER_SIZE));
    ASSERT_TRUE(back);
    EXPECT_EQ(describeAll(*back),
              (std::vector<std::string>{"0:2=u32 0", "22:4=u8 0", "19:5=bytes 000A000B0C", "26:2=u32 0",
                                        "36:3=u16 4242", "29:2=u32 2147483648", "35:1=text host"}));
}

TEST(KTagString, ConstructorsStoreATerminatedTextWithoutNul) {
    struct Case {
        const char* what;
        const char* text;
        int length;  // -1: the NUL-terminated form
        std::string expected;
    };
    // A null text counts as empty whatever length is given. Otherwise the text ends at the given
    // length or at the first NUL, whichever comes first: "ab\0cd" with length 5 keeps "ab".
    const Case cases[] = {
        {"plain", "hello", -1, "hello"},       {"null", nullptr, -1, ""},  {"null with length", nullptr, 4, ""},
        {"cut by length", "abcdef", 3, "abc"}, {"length 0", "abc", 0, ""}, {"NUL within length", "ab\0cd", 5, "ab"},
    };
    for (const Case& c : cases) {
        KTagString tag = c.length < 0 ? KTagString(TAG_DESC, c.text)
                                      : KTagString(TAG_DESC, c.text, static_cast<unsigned short>(c.length));
        EXPECT_EQ(tag.kind, KIND_TEXT);
        EXPECT_EQ(tag.length(), c.expected.size()) << c.what;
        EXPECT_EQ(std::string(tag.text()), c.expected) << c.what;
    }
    // The length stops at 65535, the largest 16-bit value. Plain truncation of 70000 to 16 bits
    // would give 4464 instead.
    std::string huge(70000, 'y');
    EXPECT_EQ(KTagString(TAG_DESC, huge.c_str()).length(), 65535);
}

TEST(KTagString, GetValueAlwaysTerminatesWithinSize) {
    const KTagString tag(TAG_RESULT, "hello");
    struct Case {
        unsigned short size;
        const char* expected;  // null: nothing written
    };
    // The size includes the terminator: 5 leaves room for "hell" and the NUL, and 6 is the first
    // size that holds all of "hello". With size 0 not even a NUL may be written.
    const Case cases[] = {{0, nullptr}, {1, ""}, {5, "hell"}, {6, "hello"}, {40, "hello"}};
    for (const Case& c : cases) {
        char buffer[48];
        std::memset(buffer, '#', sizeof buffer);
        tag.getValue(buffer, c.size);
        if (!c.expected) {
            EXPECT_EQ(buffer[0], '#');
            continue;
        }
        EXPECT_STREQ(buffer, c.expected) << "size " << c.size;
        // For "hello" this is 6, so buffer[6] must still be the fill character. A copy that padded
        // up to the given size, as strncpy does, would fail at size 40.
        const size_t used = std::strlen(c.expected) + 1;
        EXPECT_EQ(buffer[used], '#') << "wrote past the text, size " << c.size;
    }
}

TEST(KTagBytes, GetValueCopiesAtMostSize) {
    const unsigned char raw[5] = {1, 2, 3, 4, 5};
    const KTagBytes tag(TAG_LOCKTAG, raw, 5);
    const unsigned short sizes[] = {0, 3, 5, 8};
    for (unsigned short size : sizes) {
        unsigned char buffer[8];
        std::memset(buffer, 0xEE, sizeof buffer);
        tag.getValue(buffer, size);
        // Size 3 copies three bytes and size 8 copies the five there are. The remaining bytes must
        // keep 0xEE, a value that does not occur in raw, so there is neither padding nor a
        // terminator.
        const unsigned copied = size < 5 ? size : 5;
        for (unsigned i = 0; i < sizeof buffer; ++i) {
            EXPECT_EQ(buffer[i], i < copied ? raw[i] : 0xEE) << "size " << size << " byte " << i;
        }
    }
    EXPECT_EQ(KTagBytes(TAG_LOCKTAG, nullptr, 5).length(), 0);
}

TEST(KMsg, CursorWalksInOrderAndOwnsTags) {
    // Static because a member function of a local class cannot use the enclosing function's
    // automatic variables. It is reset below, as it would otherwise keep its count when the test
    // is repeated in one process.
    static int destroyed = 0;
    struct Counted : KTagUInt8 {
        explicit Counted(unsigned char id) : KTagUInt8(id, 0) {}
        ~Counted() override { ++destroyed; }
    };
    destroyed = 0;
    {
        KMsg msg(0);
        EXPECT_EQ(msg.getTag(), nullptr);
        KTag* a = new Counted(10);
        KTag* b = new Counted(12);
        msg.addTag(a);
        // A null tag is dropped. If it were stored, the walk would return it between a and b, and
        // callers would take it for the end.
        msg.addTag(nullptr);
        msg.addTag(b);
        msg.gotoFirst();
        EXPECT_EQ(msg.getTag(), a);
        EXPECT_EQ(msg.getTag(), b);
        EXPECT_EQ(msg.getTag(), nullptr);
        EXPECT_EQ(msg.getTag(), nullptr);
        KTag* c = new Counted(13);
        msg.addTag(c);  // added after the end: the next one handed out
        EXPECT_EQ(msg.getTag(), c);
        msg.gotoFirst();
        EXPECT_EQ(msg.getTag(), a);
    }
    // Leaving the block destroys the message and with it a, b and c, each once, although a was
    // handed out twice: getTag lends a tag and does not give it away.
    EXPECT_EQ(destroyed, 3);
}

}  // namespace
