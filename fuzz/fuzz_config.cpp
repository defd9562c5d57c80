// fuzz_config.cpp -- cConfig::load on an arbitrary settings file, every
// getter on the keys the system uses, and degreesToAngle on the first four
// input bytes read as a float.
//
// Properties: an absent key gives every default back unchanged, a present
// key gives the same answer whatever the default; values hold no comment,
// no line feed and at most one line's bytes; getLocation agrees with
// getFloat; degreesToAngle is odd, 0 off the finite numbers, and within a
// few units of degrees * 2^31 / 180 below 180 degrees.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/config.h"
#include "fuzz/fuzz_support.h"
#include "tests/test_support.h"

namespace {

std::string configPath;

bool sameFloat(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

void checkAngle(float x) {
    const Angle a = cConfig::degreesToAngle(x);
    if (!std::isfinite(x)) {
        FUZZ_CHECK(a == 0);
        return;
    }
    const Angle neg = cConfig::degreesToAngle(-x);
    FUZZ_CHECK(static_cast<uint32_t>(neg) == 0u - static_cast<uint32_t>(a));
    if (std::fabs(x) < 180.0f) {
        // Each of degrees, minutes and millionths of a minute is truncated.
        const double exact = static_cast<double>(x) * 2147483648.0 / 180.0;
        FUZZ_CHECK(std::fabs(exact - a) <= 8.0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    configPath = testDataDir() + "keyd.conf";
    fuzz::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeFile(configPath, std::string(reinterpret_cast<const char*>(data), size));
    cConfig config;
    FUZZ_CHECK(config.load(configPath.c_str()));

    static const char def[] = "default";
    for (const char* key : {"server.port", "vornkey.box", "vornkey.lat", "vornkey.lon", ""}) {
        const char* value = config.getString(key, nullptr);
        if (value == nullptr) {
            FUZZ_CHECK(config.getString(key, def) == def);
            FUZZ_CHECK(config.getInt(key, 7) == 7 && config.getInt(key, -8) == -8);
            FUZZ_CHECK(config.getFloat(key, 1.5f) == 1.5f && config.getFloat(key, -2.0f) == -2.0f);
            continue;
        }
        FUZZ_CHECK(config.getString(key, def) == value);
        FUZZ_CHECK(strlen(value) <= 255 && !strchr(value, '#') && !strchr(value, '\n'));
        FUZZ_CHECK(config.getInt(key, 7) == config.getInt(key, -8));
        FUZZ_CHECK(sameFloat(config.getFloat(key, 1.5f), config.getFloat(key, -2.0f)));
    }

    Angle lat = 0, lon = 0;
    config.getLocation(lat, lon);
    const float flat = config.getFloat("vornkey.lat", 0.0f);
    const float flon = config.getFloat("vornkey.lon", 0.0f);
    if (flat == 0.0f && flon == 0.0f) {
        FUZZ_CHECK(lat == -1 && lon == -1);
    } else {
        FUZZ_CHECK(lat == (std::isfinite(flat) ? cConfig::degreesToAngle(flat) : -1));
        FUZZ_CHECK(lon == (std::isfinite(flon) ? cConfig::degreesToAngle(flon) : -1));
    }

    if (size >= sizeof(float)) {
        float x;
        memcpy(&x, data, sizeof x);
        checkAngle(x);
    }
    return 0;
}
