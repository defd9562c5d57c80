// year2038_test.cpp -- the record's 32-bit signed times at their edges, and
// a present time past 2038-01-19 03:14:07 UTC: the checks and the printed
// times are the same on every ABI (64-bit time_t, and 32-bit armhf).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/kmsg/kmsg.h"
#include "tests/test_support.h"
#include "transaction/clock.h"
#include "transaction/transaction.h"

namespace {

class Year2038Test : public ::testing::Test {
protected:
    void SetUp() override { useUtc(); }
    FakeClock clock;
};

// A record with the window [start, end] as the file carries it: two
// unsigned 32-bit tags.
std::string printedTimes(int32_t start, int32_t end) {
    KMsg msg(MSG_RECORD);
    msg.addTag(KTagFactory::createUInt32(TAG_START, static_cast<uint32_t>(start)));
    msg.addTag(KTagFactory::createUInt32(TAG_END, static_cast<uint32_t>(end)));
    cTransaction t(&msg);
    EXPECT_EQ(t.start, start);
    EXPECT_EQ(t.end, end);
    std::string out = captureStdout([&] { t.print(); });
    return out.substr(out.find("Start  : "));
}

TEST_F(Year2038Test, PrintedEdgeTimes) {
    const struct {
        int32_t seconds;
        const char* shown;
    } cases[] = {
        {INT32_MAX, "Tue Jan 19 03:14:07 2038"}, {INT32_MAX - 1, "Tue Jan 19 03:14:06 2038"},
        {1, "Thu Jan  1 00:00:01 1970"},         {0, "Thu Jan  1 00:00:00 1970"},
        {-1, "Wed Dec 31 23:59:59 1969"},        {INT32_MIN + 1, "Fri Dec 13 20:45:53 1901"},
        {INT32_MIN, "Fri Dec 13 20:45:52 1901"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(printedTimes(c.seconds, INT32_MIN),
                  std::string("Start  : ") + c.shown + "\nEnd    : Fri Dec 13 20:45:52 1901\n");
    }
}

TEST_F(Year2038Test, ChecksAtTheEdges) {
    const struct {
        int32_t start, end, now;
        int expected;
    } cases[] = {
        {INT32_MAX - 10, INT32_MAX, INT32_MAX - 1, CHECK_OK},
        {INT32_MAX - 10, INT32_MAX, INT32_MAX, CHECK_OUTSIDE_WINDOW},  // the end itself
        {INT32_MAX - 10, INT32_MAX, INT32_MIN, CHECK_OUTSIDE_WINDOW},  // one second later, wrapped
        {INT32_MAX - 10, INT32_MAX - 1, INT32_MAX, CHECK_EXPIRED},
        {INT32_MIN, INT32_MAX, INT32_MIN, CHECK_OUTSIDE_WINDOW},
        {INT32_MIN, INT32_MAX, 0, CHECK_OK},
        {INT32_MIN, -1, -2, CHECK_OK},
        {INT32_MIN, -1, -1, CHECK_OUTSIDE_WINDOW},
        {INT32_MIN, -1, 0, CHECK_EXPIRED},
        {-1, 1, 0, CHECK_OK},
        {-2, -1, INT32_MAX, CHECK_EXPIRED},
        {0, INT32_MAX, INT32_MIN, CHECK_OK},  // a time of 0: no window
        {INT32_MIN, 0, INT32_MAX, CHECK_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " at " << c.now);
        clock.set(c.now);
        cTransaction t(static_cast<KMsg*>(nullptr));
        t.start = c.start;
        t.end = c.end;
        EXPECT_EQ(t.checkTime(-1, -1), c.expected);
    }
}

TEST(DeviceSeconds, LowBitsSigned) {
    const struct {
        int64_t system;
        int32_t device;
    } cases[] = {
        {0, 0},
        {-1, -1},
        {INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MIN},
        {INT64_C(0x80000000), INT32_MIN},  // 2038-01-19 03:14:08 UTC
        {INT64_C(0x80000000) + 86400, INT32_MIN + 86400},
        {INT64_C(0x100000000), 0},  // 2106-02-07 06:28:16 UTC
    };
    for (const auto& c : cases) {
        // A 32-bit time_t holds no system time past 2038.
        if (static_cast<int64_t>(static_cast<time_t>(c.system)) != c.system) continue;
        SCOPED_TRACE(c.system);
        EXPECT_EQ(deviceSeconds(static_cast<time_t>(c.system)), c.device);
    }
}

// What a device sees one day past 2038-01-19 03:14:07 UTC. With a 64-bit
// time_t the system time wraps to December 1901; with a 32-bit one time()
// fails with -1. Either way every grant with a window of 1902 to 2038 is
// refused as outside its window, an expired one too; a grant without a
// window still opens.
TEST_F(Year2038Test, PresentPast2038) {
    const time_t failed = static_cast<time_t>(-1);
    int32_t now = deviceSeconds(failed);
    if (sizeof(time_t) == 8) {
        now = deviceSeconds(static_cast<time_t>(INT64_C(0x80000000) + 86400));
        EXPECT_EQ(printedTimes(now, now),
                  "Start  : Sat Dec 14 20:45:52 1901\n"
                  "End    : Sat Dec 14 20:45:52 1901\n");
    } else {
        EXPECT_EQ(now, -1);
    }
    RecordProperty("time_t_bits", static_cast<int>(sizeof(time_t) * 8));
    clock.set(now);
    const int32_t year2037 = 2114380800;  // 2037-01-01 00:00:00 UTC
    cTransaction t(static_cast<KMsg*>(nullptr));
    t.start = year2037;
    t.end = INT32_MAX;
    EXPECT_EQ(t.checkTime(-1, -1), CHECK_OUTSIDE_WINDOW);
    t.end = year2037 + 86400;  // ended in 2037
    EXPECT_EQ(t.checkTime(-1, -1), CHECK_OUTSIDE_WINDOW);
    t.start = 0;
    EXPECT_EQ(t.checkTime(-1, -1), CHECK_OK);
}

}  // namespace
