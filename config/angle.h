// angle.h -- a geographic coordinate as a signed 32-bit binary angle.
#ifndef CONFIG_ANGLE_H
#define CONFIG_ANGLE_H

#include <cstdint>

// 2^31 units are 180 degrees, so the 32-bit range covers -180 to +180.
typedef int32_t Angle;

#endif
