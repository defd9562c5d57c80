// text_buffer.cpp -- printf-exact formatting of the record fields.
#include "transaction/text_buffer.h"

#include <cstring>
#include <ctime>

namespace {

// Formats numbers, angles and times with integer arithmetic and small tables instead of a printf
// call. A formatter builds its field in a local array, numbers from the last digit backwards, and
// passes it to put. That one place cuts the field to the room left, moves the length on and
// restores the terminator.
const char kHex[] = "0123456789ABCDEF";
const char kDays[] = "SunMonTueWedThuFriSat";
const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// Decimal digits of v into the end of out; returns where they start.
char* digitsOf(uint64_t v, char* end) {
    // The test comes after the first digit, so 0 gives "0" and not an empty text.
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return end;
}

// |value|, also for INT32_MIN.
uint64_t magnitudeOf(int32_t value) {
    return value < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
}

}  // namespace

void cTextBuffer::clear() {
    len = 0;
    buf[0] = '\0';
}

void cTextBuffer::put(const char* s, size_t n) {
    // len never passes CAPACITY - 1, so this cannot wrap below zero; with len at 2045, two more
    // bytes fit.
    const size_t room = CAPACITY - 1 - len;
    if (n > room) n = room;
    memcpy(buf + len, s, n);
    len += n;
    buf[len] = '\0';
}

void cTextBuffer::text(const char* s) { put(s, strlen(s)); }

void cTextBuffer::hex(uint32_t value, int digits) {
    char out[8];
    if (digits > 8) digits = 8;
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = kHex[value & 0xF];
        value >>= 4;
    }
    put(out, static_cast<size_t>(digits));
}

void cTextBuffer::decimal(int32_t value) {
    char out[12];
    char* end = out + sizeof out;
    char* start = digitsOf(magnitudeOf(value), end);
    if (value < 0) *--start = '-';
    put(start, static_cast<size_t>(end - start));
}

// The degrees of an Angle are exactly |value| * 45 / 2^29. "%f" rounds that to
// six decimals, ties to even, and keeps the sign of a negative value that
// rounds to zero.
void cTextBuffer::degrees(Angle value) {
    // Millionths of a degree times 2^29, so the shift leaves the whole millionths and the mask the
    // exact remainder: a value of 2^29 gives 45000000, printed as 45.000000.
    const uint64_t scaled = magnitudeOf(value) * 45000000u;  // < 2^57
    uint64_t micro = scaled >> 29;
    const uint64_t rest = scaled & ((1u << 29) - 1);
    const uint64_t half = 1u << 28;
    // Ties do occur: 2^22 is 351562.5 millionths and stays at the even 351562, while 3 * 2^22 is
    // 1054687.5 and goes up to 1054688.
    if (rest > half || (rest == half && (micro & 1) != 0)) ++micro;
    char out[24];
    char* end = out + sizeof out;
    char* p = end;
    uint64_t fraction = micro % 1000000;
    // Always six rounds, for the leading zeros: 1 becomes 000001.
    for (int i = 0; i < 6; ++i) {
        *--p = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    *--p = '.';
    p = digitsOf(micro / 1000000, p);
    if (value < 0) *--p = '-';
    put(p, static_cast<size_t>(end - p));
}

// asctime's layout: "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n".
void cTextBuffer::localTime(int32_t seconds) {
    const time_t t = seconds;
    tm local;
    // The indexes are tested before they pick from the name tables; otherwise the plain seconds
    // stand in for the date.
    if (localtime_r(&t, &local) == nullptr || local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 ||
        local.tm_mon > 11) {
        decimal(seconds);
        put("\n", 1);
        return;
    }
    char out[32];
    char* p = out;
    memcpy(p, kDays + 3 * static_cast<size_t>(local.tm_wday), 3);
    p[3] = ' ';
    memcpy(p + 4, kMonths + 3 * static_cast<size_t>(local.tm_mon), 3);
    p += 7;
    *p++ = ' ';
    *p++ = local.tm_mday >= 10 ? static_cast<char>('0' + local.tm_mday / 10) : ' ';
    *p++ = static_cast<char>('0' + local.tm_mday % 10);
    const int hms[3] = {local.tm_hour, local.tm_min, local.tm_sec};
    for (int i = 0; i < 3; ++i) {
        *p++ = i == 0 ? ' ' : ':';
        *p++ = static_cast<char>('0' + hms[i] / 10);
        *p++ = static_cast<char>('0' + hms[i] % 10);
    }
    *p++ = ' ';
    put(out, static_cast<size_t>(p - out));
    decimal(static_cast<int32_t>(local.tm_year + 1900));
    put("\n", 1);
}
