// clock.cpp -- the present time, replaceable by tests.
#include "transaction/clock.h"

#include <ctime>

namespace {
TimeSource source = nullptr;
}

int32_t presentTime() {
    if (source) return source();
    // Keep the low 32 bits, as the device's 32-bit time values do.
    return static_cast<int32_t>(static_cast<uint32_t>(time(nullptr)));
}

void setTimeSource(TimeSource s) { source = s; }
