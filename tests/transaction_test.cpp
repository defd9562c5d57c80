// transaction_test.cpp -- the record: parsing, time and fence checks, printout.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/kmsg/kmsg.h"
#include "tests/test_support.h"
#include "transaction/clock.h"
#include "transaction/transaction.h"

namespace {

struct Record : TestMessage {
    explicit Record(unsigned char type = MSG_RECORD) : TestMessage(type) {}
};

class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearDataDir();
        useUtc();
    }
    FakeClock clock;
};

const char kDefaultBlock[] =
    "Lock   : 0x12345678\n"
    "Ref    : \n"
    "TAG    : 0x0000000000\n"
    "LockLat: 0x00000000\n"
    "LockLon: 0x00000000\n"
    "Type   : 0\n"
    "Desc   : \n"
    "Lat    : 0x00000000\n"
    "Lon    : 0x00000000\n"
    "Rad    : 0\n"
    "Start  : Thu Jan  1 00:00:00 1970\n"
    "End    : Thu Jan  1 00:00:00 1970\n";

TEST_F(TransactionTest, DefaultsForAbsentOrForeignMessages) {
    cTransaction none(static_cast<KMsg*>(nullptr));
    EXPECT_EQ(captureStdout([&] { none.print(); }), kDefaultBlock);
    Record request(MSG_REQUEST);
    request.u32(TAG_LOCK, 1).text(TAG_DESC, "x");
    cTransaction foreign(&request.msg);
    EXPECT_EQ(captureStdout([&] { foreign.print(); }), kDefaultBlock);
    Record empty;
    cTransaction blank(&empty.msg);
    EXPECT_EQ(captureStdout([&] { blank.print(); }), kDefaultBlock);
}

TEST_F(TransactionTest, ParseFillsEveryFieldAndLastOccurrenceWins) {
    Record r;
    r.u32(TAG_LOCK, 1).u32(TAG_LOCK, 0xCAFEF00D).u32(TAG_LOCKLAT, 0x80000000).u32(TAG_LOCKLON, 7);
    r.lock(LockTag{{1, 2, 3, 4, 5}}).lock(LockTag{{0x10, 0x2D, 0xF2, 0x2A, 0x22}});
    r.text(TAG_DESC, "first").text(TAG_DESC, "Front door").u8(TAG_TYPE, 200);
    r.u32(TAG_START, 0xFFFFFFFF).u32(TAG_END, 0x80000000).u32(TAG_RAD, 0x80000000);
    r.u32(TAG_LAT, 0x40000000).u32(TAG_LON, 0xC0000000).text(TAG_REF, "R-1");
    r.u32(TAG_TXNUM, 99).text(TAG_KEYNAME, "ignored");
    cTransaction t(&r.msg);
    EXPECT_EQ(t.lock, 0xCAFEF00Du);
    EXPECT_EQ(t.lockLat, static_cast<Angle>(0x80000000u));
    EXPECT_EQ(t.lockLon, 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t.lockTag.bytes), 5), "\x10\x2D\xF2\x2A\x22");
    EXPECT_STREQ(t.desc, "Front door");
    EXPECT_EQ(t.type, 200);
    EXPECT_EQ(t.start, -1);
    EXPECT_EQ(t.end, INT32_MIN);
    EXPECT_EQ(t.rad, 0x80000000u);
    EXPECT_EQ(t.lat, 0x40000000);
    EXPECT_EQ(t.lon, static_cast<Angle>(0xC0000000u));
    EXPECT_STREQ(t.ref, "R-1");

    // parse lays another record over the fields; absent tags keep theirs.
    Record more;
    more.u32(TAG_RAD, 5);
    t.parse(&more.msg);
    EXPECT_EQ(t.rad, 5u);
    EXPECT_EQ(t.lock, 0xCAFEF00Du);
}

TEST_F(TransactionTest, TextsAreCutTerminated) {
    Record r;
    r.text(TAG_DESC, std::string(127, 'd')).text(TAG_REF, std::string(500, 'r'));
    cTransaction t(&r.msg);
    EXPECT_EQ(std::string(t.desc), std::string(127, 'd'));
    EXPECT_EQ(std::string(t.ref), std::string(127, 'r'));
}

TEST_F(TransactionTest, PrintFullBlock) {
    Record r;
    r.u32(TAG_LOCK, 0xAB).text(TAG_REF, "%s%n ref").lock(LockTag{{0, 0x0A, 0, 0x0B, 0x0C}});
    r.u32(TAG_LOCKLAT, 0x1234).u32(TAG_LOCKLON, 0xFFFFFFFF).u8(TAG_TYPE, 3).text(TAG_DESC, "Gate");
    r.u32(TAG_LAT, 0x20000000).u32(TAG_LON, 0x80000000).u32(TAG_RAD, 0xFFFFFFFF);
    r.u32(TAG_START, 86400).u32(TAG_END, 0x7FFFFFFF);
    cTransaction t(&r.msg);
    EXPECT_EQ(captureStdout([&] { t.print(); }),
              "Lock   : 0x000000AB\n"
              "Ref    : %s%n ref\n"
              "TAG    : 0x000A000B0C\n"
              "LockLat: 0x00001234\n"
              "LockLon: 0xFFFFFFFF\n"
              "Type   : 3\n"
              "Desc   : Gate\n"
              "Lat    : 0x20000000 - (45.000000)\n"
              "Lon    : 0x80000000 - (-180.000000)\n"
              "Maps   : https://maps.google.com/maps?q=45.000000,-180.000000&z=14\n"
              "Rad    : -1\n"
              "Start  : Fri Jan  2 00:00:00 1970\n"
              "End    : Tue Jan 19 03:14:07 2038\n");
}

TEST_F(TransactionTest, PrintWithOneCoordinateHasNoMapLine) {
    Record r;
    r.u32(TAG_LAT, 0x7FFFFFFF).u32(TAG_START, 0x80000000);
    cTransaction t(&r.msg);
    std::string out = captureStdout([&] { t.print(); });
    EXPECT_NE(out.find("Lat    : 0x7FFFFFFF - (180.000000)\nLon    : 0x00000000\nRad    : 0\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Start  : Fri Dec 13 20:45:52 1901\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Maps"), std::string::npos);
}

TEST(AngleToDegrees, ExactValues) {
    EXPECT_EQ(cTransaction::angleToDegrees(0x40000000), 90.0);
    EXPECT_EQ(cTransaction::angleToDegrees(static_cast<Angle>(0xC0000000u)), -90.0);
    EXPECT_EQ(cTransaction::angleToDegrees(INT32_MIN), -180.0);
    EXPECT_EQ(cTransaction::angleToDegrees(1), 8.381903171539307e-08);
    char buf[64] = "at ";
    cTransaction::appendDegrees(0, buf);
    cTransaction::appendDegrees(INT32_MIN, nullptr);
    EXPECT_STREQ(buf, "at ");
    cTransaction::appendDegrees(INT32_MIN, buf);
    EXPECT_STREQ(buf, "at -180.000000");
    EXPECT_EQ(captureStdout([] {
                  cTransaction::printMapLink(0, 5);
                  cTransaction::printMapLink(5, 0);
              }),
              "");
}

// A record with a window [start, end] and an optional fence.
cTransaction windowed(int32_t start, int32_t end, Angle lat = 0, Angle lon = 0, uint32_t rad = 0) {
    cTransaction t(static_cast<KMsg*>(nullptr));
    t.start = start;
    t.end = end;
    t.lat = lat;
    t.lon = lon;
    t.rad = rad;
    return t;
}

TEST_F(TransactionTest, TimeWindowEdges) {
    const Angle far = 0x10000000;
    const struct {
        int32_t start, end, now;
        int expected;
    } cases[] = {
        {0, 100, 5000, CHECK_OK},  // no window: position not examined
        {100, 0, 5000, CHECK_OK},
        {100, 200, 100, CHECK_OUTSIDE_WINDOW},
        {100, 200, 99, CHECK_OUTSIDE_WINDOW},
        {100, 200, 101, CHECK_OUTSIDE_AREA},  // inside the window: the fence decides
        {100, 200, 199, CHECK_OUTSIDE_AREA},
        {100, 200, 200, CHECK_OUTSIDE_WINDOW},
        {100, 200, 201, CHECK_EXPIRED},
        {100, 102, 101, CHECK_OUTSIDE_AREA},
        {-200, -100, -150, CHECK_OUTSIDE_AREA},  // signed comparisons
        {-200, -100, 5, CHECK_EXPIRED},
        {INT32_MIN + 1, INT32_MAX, 0, CHECK_OUTSIDE_AREA},
        {100, INT32_MAX, INT32_MIN, CHECK_OUTSIDE_WINDOW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " at " << c.now);
        clock.set(c.now);
        cTransaction t = windowed(c.start, c.end, 0x20000000, 0x04000000, 10);
        EXPECT_EQ(t.checkTime(far, far), c.expected);
    }
    clock.set(150);
    EXPECT_EQ(windowed(100, 200).checkTime(-1, -1), CHECK_OK);
    EXPECT_EQ(windowed(0, 200, 5, 5, 0).checkTime(-1, -1), CHECK_OK);
    EXPECT_EQ(windowed(100, 200, 5, 5, 0).checkTime(-1, 5), CHECK_NO_POSITION);
}

TEST_F(TransactionTest, FenceAtTheRadius) {
    const Angle lat = 0x20000000, lon = 0x04000000, step = 1 << 20;
    const struct {
        Angle keyLat, keyLon;
        uint32_t rad;
        int expected;
    } cases[] = {
        {lat + step, lon, 9768, CHECK_OK},
        {lat + step, lon, 9767, CHECK_OUTSIDE_AREA},
        {lat - step, lon, 9768, CHECK_OK},
        {lat, lon + step, 6907, CHECK_OK},
        {lat, lon + step, 6906, CHECK_OUTSIDE_AREA},
        {lat, lon, 0, CHECK_OK},  // at the centre, even with radius 0
        {-1, lon, 0xFFFFFFFF, CHECK_NO_POSITION},
        {lat, -1, 0xFFFFFFFF, CHECK_NO_POSITION},
        {INT32_MIN, INT32_MIN, 1000000, CHECK_OUTSIDE_AREA},
        {lat + step, lon, 0x80000000, CHECK_OK},  // the radius is unsigned
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyLat << "," << c.keyLon << " r=" << c.rad);
        EXPECT_EQ(windowed(0, 0, lat, lon, c.rad).checkPosition(c.keyLat, c.keyLon), c.expected);
    }
    // No fence when either centre coordinate is 0, whatever the key position.
    EXPECT_EQ(windowed(0, 0, 0, lon, 0).checkPosition(-1, -1), CHECK_OK);
    EXPECT_EQ(windowed(0, 0, lat, 0, 0).checkPosition(lat + step, lon), CHECK_OK);
}

TEST_F(TransactionTest, LoadByLockTag) {
    const LockTag tag = {{0x10, 0x2D, 0xF2, 0x2A, 0x22}};
    const std::string path = testDataDir() + "102DF22A22.s";

    // No file: the defaults with the given lock tag, nothing printed.
    std::string out = captureStdout([&] {
        cTransaction t(tag);
        EXPECT_EQ(t.lock, 0x12345678u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.lockTag.bytes), 5), "\x10\x2D\xF2\x2A\x22");
    });
    EXPECT_EQ(out, "");

    // A record file: its fields, its own lock tag wins.
    Record r;
    r.u32(TAG_LOCK, 42).lock(LockTag{{9, 9, 9, 9, 9}});
    writeFile(path, serialise(r.msg));
    out = captureStdout([&] {
        cTransaction t(tag);
        EXPECT_EQ(t.lock, 42u);
        EXPECT_EQ(t.lockTag.bytes[0], 9);
    });
    EXPECT_EQ(out, "Opened Transaction: " + path + "\n");

    // Another message type: still "Opened", but the defaults.
    Record other(MSG_REPLY);
    other.u32(TAG_LOCK, 42);
    writeFile(path, serialise(other.msg));
    out = captureStdout([&] { EXPECT_EQ(cTransaction(tag).lock, 0x12345678u); });
    EXPECT_EQ(out, "Opened Transaction: " + path + "\n");

    // Bytes that are no message, and a directory under the name: the defaults, silently.
    writeFile(path, "not a record");
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(cTransaction(tag).lock, 0x12345678u); }), "");
    ASSERT_EQ(remove(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(cTransaction(tag).lock, 0x12345678u); }), "");

    // A FIFO under the name: the defaults at once. A load that waits for a
    // writer is ended by the alarm, which fails the test.
    ASSERT_EQ(rmdir(path.c_str()), 0);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    alarm(10);
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(cTransaction(tag).lock, 0x12345678u); }), "");
    alarm(0);
}

// Only a whole record under the lock's own name is found. Anything else
// leaves the defaults, which hold no window and no fence: a caller deciding
// on a grant must see that nothing was found. A link is never followed, even
// to a whole record.
TEST_F(TransactionTest, RecordFoundOnlyForAWholeRecordFile) {
    const LockTag tag = {{0x10, 0x00, 0x00, 0x00, 0x04}};
    const std::string path = testDataDir() + "1000000004.s";
    Record r;
    r.u32(TAG_LOCK, 42).u32(TAG_START, 100).u32(TAG_END, 200).lock(tag);
    const std::string whole = serialise(r.msg);
    Record reply(MSG_REPLY);
    reply.u32(TAG_LOCK, 42);
    const struct {
        const char* name;
        std::string bytes;  // the file's bytes; "LINK" for a link to a whole record
        bool found;
    } cases[] = {
        {"whole", whole, true},
        {"cut to 20 bytes", whole.substr(0, 20), false},
        {"empty", "", false},
        {"one byte more", whole + "x", false},
        {"another message type", serialise(reply.msg), false},
        {"a link to a whole record", "LINK", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearDataDir();
        if (c.bytes == "LINK") {
            writeFile(testDataDir() + "elsewhere", whole);
            ASSERT_EQ(symlink((testDataDir() + "elsewhere").c_str(), path.c_str()), 0);
        } else {
            writeFile(path, c.bytes);
        }
        captureStdout([&] {
            cTransaction t(tag);
            EXPECT_EQ(t.recordFound(), c.found);
            EXPECT_EQ(t.lock, c.found ? 42u : 0x12345678u);
        });
    }
    clearDataDir();
    EXPECT_FALSE(cTransaction(tag).recordFound());  // no file at all
}

// A lock tag value shorter than 5 bytes in the file replaces the whole given
// lock tag, zeros after its bytes; a longer one gives its first 5 bytes.
TEST_F(TransactionTest, LockTagOfOtherLengthsIsZeroFilled) {
    const LockTag given = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    const unsigned char bytes[7] = {0xAA, 0xBB, 0xCC, 0xDD, 0x11, 0x22, 0x33};
    const struct {
        unsigned short length;
        const char* shown;
    } cases[] = {{3, "0xAABBCC0000"}, {0, "0x0000000000"}, {7, "0xAABBCCDD11"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Record r;
        r.msg.addTag(KTagFactory::createKTag(TAG_LOCKTAG, const_cast<unsigned char*>(bytes), c.length));
        writeFile(testDataDir() + "FFFFFFFFFF.s", serialise(r.msg));
        std::string out = captureStdout([&] { cTransaction(given).print(); });
        EXPECT_NE(out.find(std::string("TAG    : ") + c.shown + "\n"), std::string::npos) << out;
    }
}

TEST_F(TransactionTest, LoadReadsAtMost1024Bytes) {
    const LockTag tag = {{0, 0, 0, 0, 1}};
    Record r;
    r.u32(TAG_LOCK, 7).text(TAG_DESC, std::string(1000, 'd'));
    std::string bytes = serialise(r.msg);
    ASSERT_FALSE(bytes.empty());
    writeFile(testDataDir() + "0000000001.s", bytes);
    captureStdout([&] { EXPECT_EQ(cTransaction(tag).lock, 7u); });
    // The same record followed by more bytes than the buffer holds is cut, so it no longer parses.
    writeFile(testDataDir() + "0000000001.s", bytes + std::string(1024, 'x'));
    captureStdout([&] { EXPECT_EQ(cTransaction(tag).lock, 0x12345678u); });
}

}  // namespace
