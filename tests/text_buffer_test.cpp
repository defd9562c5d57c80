// text_buffer_test.cpp -- the record text must equal what printf gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/test_support.h"
#include "transaction/text_buffer.h"
#include "transaction/transaction.h"

namespace {

std::string printfOf(const char* format, double v) {
    // 64 bytes are ample for the angles passed here: the longest text, "-180.000000", takes 11
    // characters and the terminator.
    char out[64];
    snprintf(out, sizeof out, format, v);
    return out;
}

// Edge values, then a sweep with a 32-bit linear congruential generator.
std::vector<int32_t> angles() {
    std::vector<int32_t> v = {0,
                              1,
                              -1,
                              2,
                              -2,
                              3,
                              12,
                              -12,
                              INT32_MAX,
                              INT32_MIN,
                              INT32_MIN + 1,
                              0x40000000,
                              -0x40000000,
                              0x20000000,
                              0x04000000,
                              11930465,
                              11930464};
    // Multiples of 2^23 and their neighbours give ties and near-ties of the
    // sixth decimal.
    for (int64_t a = -(int64_t(1) << 31); a < (int64_t(1) << 31); a += int64_t(1) << 23) {
        for (int d = -1; d <= 1; ++d) {
            // The sum is 64-bit because the first step, INT32_MIN with d = -1, falls below the
            // int32_t range; the check then drops it.
            int64_t x = a + d;
            if (x >= INT32_MIN && x <= INT32_MAX) v.push_back(static_cast<int32_t>(x));
        }
    }
    // A fixed seed repeats the same values on each run, so a failure can be reproduced. The
    // unsigned product wraps modulo 2^32.
    uint32_t s = 12345;
    for (int i = 0; i < 50000; ++i) {
        s = s * 1664525u + 1013904223u;
        v.push_back(static_cast<int32_t>(s));
    }
    return v;
}

TEST(TextBuffer, DegreesEqualPercentF) {
    for (int32_t a : angles()) {
        // A new buffer for each value, since calls append to what is already there.
        cTextBuffer b;
        b.degrees(a);
        ASSERT_EQ(b.c_str(), printfOf("%f", cTransaction::angleToDegrees(a))) << a;
    }
}

TEST(TextBuffer, DecimalAndHexEqualPrintf) {
    for (int32_t a : angles()) {
        cTextBuffer b;
        b.decimal(a);
        b.text("|");
        b.hex(static_cast<uint32_t>(a), 8);
        b.text("|");
        b.hex(static_cast<uint32_t>(a) & 0xFF, 2);
        char expected[64];
        // For a = -12 both sides read "-12|FFFFFFF4|F4": the casts give printf the same unsigned
        // bits as hex gets.
        snprintf(expected, sizeof expected, "%d|%08X|%02X", a, static_cast<uint32_t>(a),
                 static_cast<uint32_t>(a) & 0xFF);
        ASSERT_EQ(b.c_str(), std::string(expected)) << a;
    }
}

TEST(TextBuffer, LocalTimeEqualsAsctime) {
    // Summer time changes the offset within the second zone. In the third, POSIX counts offsets
    // west of Greenwich as positive, so 9:30 means UTC-9:30.
    for (const char* zone : {"UTC", "CET-1CEST,M3.5.0,M10.5.0/3", "<-0930>9:30"}) {
        setenv("TZ", zone, 1);
        // localtime_r need not reread TZ by itself, so the new zone is applied here.
        tzset();
        for (int32_t t : angles()) {
            const time_t tt = t;
            tm local;
            char expected[64];
            ASSERT_NE(localtime_r(&tt, &local), nullptr);
            ASSERT_NE(asctime_r(&local, expected), nullptr);
            cTextBuffer b;
            b.localTime(t);
            // asctime_r ends its text with a newline, so localTime must append one too.
            ASSERT_EQ(b.c_str(), std::string(expected)) << zone << " " << t;
        }
    }
    // TZ belongs to the whole process; later tests would otherwise inherit the last zone.
    useUtc();
}

TEST(TextBuffer, OverflowIsCutAndTerminated) {
    cTextBuffer b;
    const std::string chunk(1000, 'x');
    // The 5000 characters must exceed CAPACITY - 1 for the cut to happen. The degrees call then
    // finds a full buffer and must leave no trace.
    for (int i = 0; i < 5; ++i) b.text(chunk.c_str());
    b.degrees(INT32_MIN);
    EXPECT_EQ(b.size(), cTextBuffer::CAPACITY - 1);
    EXPECT_EQ(std::string(b.c_str()), std::string(cTextBuffer::CAPACITY - 1, 'x'));
}

}  // namespace
