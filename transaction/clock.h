// clock.h -- the present time as the device's signed 32-bit seconds.
#ifndef TRANSACTION_CLOCK_H
#define TRANSACTION_CLOCK_H

#include <cstdint>

// Seconds since the epoch, cut to 32 bits and read as a signed number, as
// the device's 32-bit times are.
int32_t presentTime();

// Tests fix the present time; null restores the system clock.
typedef int32_t (*TimeSource)();
void setTimeSource(TimeSource source);

#endif
