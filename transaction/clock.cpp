// clock.cpp -- the present time, replaceable by tests.
#include "transaction/clock.h"

namespace {
TimeSource source = nullptr;
}

int32_t deviceSeconds(time_t t) {
    // Keep the low 32 bits, as the device's 32-bit time values do; the
    // conversion of a uint32_t above INT32_MAX wraps (defined since C++20,
    // and what GCC has always done).
    return static_cast<int32_t>(static_cast<uint32_t>(t));
}

int32_t presentTime() {
    if (source) return source();
    return deviceSeconds(time(nullptr));
}

void setTimeSource(TimeSource s) { source = s; }
