// clock.h -- the present time as the device's signed 32-bit seconds.
#ifndef TRANSACTION_CLOCK_H
#define TRANSACTION_CLOCK_H

#include <cstdint>
#include <ctime>

// Seconds since the epoch, cut to 32 bits and read as a signed number, as
// the device's 32-bit times are.
int32_t presentTime();

// The device's seconds of a system time: its low 32 bits, signed. Past
// 2038-01-19 03:14:07 UTC this wraps to December 1901 where time_t has 64
// bits; where it has 32, time() has no such time and fails with -1, which
// stays -1 (1969-12-31 23:59:59 UTC).
int32_t deviceSeconds(time_t t);

// Tests fix the present time; null restores the system clock.
typedef int32_t (*TimeSource)();
void setTimeSource(TimeSource source);

#endif
