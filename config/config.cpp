// config.cpp -- loading key=value settings and the degrees-to-Angle conversion.
#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kLineMax = 255;  // bytes of a line before its line feed

// The next byte; a read that a signal interrupted is made again.
int nextChar(FILE* file) {
    for (;;) {
        errno = 0;
        const int c = getc_unlocked(file);
        if (c != EOF || !ferror(file) || errno != EINTR) return c;
        clearerr(file);
    }
}

// One line into buf (kLineMax + 1 bytes, terminated). false ends the reading:
// end of file before anything, a read error (ferror, errno set), or a line
// longer than kLineMax.
bool readLine(FILE* file, char* buf) {
    int stored = 0;
    int c;
    while (stored < kLineMax) {
        c = nextChar(file);
        if (c == EOF) {
            buf[stored] = '\0';
            return stored > 0 && !ferror(file);
        }
        if (c == '\n') {
            buf[stored] = '\0';
            return true;
        }
        buf[stored++] = static_cast<char>(c);
    }
    buf[stored] = '\0';
    c = nextChar(file);
    if (c == '\n') return true;
    return c == EOF && !ferror(file);
}

// "Cannot WHAT PATH: REASON".
std::string problemText(const char* what, const char* path, int err) {
    return std::string("Cannot ") + what + " the settings file " + path + ": " + strerror(err);
}

// The file for reading, or null when it cannot be opened (errno set).
// O_NONBLOCK: a FIFO or a device under that name must not block the open.
// Only a regular file gives lines; anything else (a FIFO, a device, a
// directory) opens with nothing to read, as a directory always did. A
// failed fstat leaves it with nothing to read too, and sets fstatError.
FILE* openConfig(const char* path, bool& regular, int& fstatError) {
    int fd;
    do {
        fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    struct stat st;
    fstatError = fstat(fd, &st) == 0 ? 0 : errno;
    regular = fstatError == 0 && S_ISREG(st.st_mode);
    // A regular file never blocks a read: O_NONBLOCK can stay.
    FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return file;
}

}  // namespace

bool cConfig::load(const char* path, bool report) {
    bool regular = false;
    int fstatError = 0;
    problem.clear();
    FILE* file = path ? openConfig(path, regular, fstatError) : nullptr;
    if (file == nullptr) {
        // A missing file is no fault: the defaults are meant for it.
        if (path && errno != ENOENT) problem = problemText("open", path, errno);
        if (!report) return false;
        printf("Failed to load input file %s\n", path ? path : "");
        fflush(stdout);
        return false;
    }
    if (fstatError != 0) problem = problemText("read", path, fstatError);
    settings.clear();
    char line[kLineMax + 1];
    while (regular && readLine(file, line)) {
        // The text ends at the first NUL; a "#" starts a comment.
        char* hash = strchr(line, '#');
        if (hash == line) continue;
        if (hash) *hash = '\0';
        char* eq = strchr(line, '=');
        if (eq == nullptr) continue;
        // emplace keeps the first occurrence of a key.
        settings.emplace(std::string(line, eq - line), std::string(eq + 1));
    }
    // A file read in part gives the defaults, never some of its settings.
    if (regular && ferror(file)) {
        problem = problemText("read", path, errno);
        settings.clear();
    }
    fclose(file);
    return true;
}

const std::string* cConfig::find(const char* key) const {
    if (key == nullptr) return nullptr;
    auto it = settings.find(key);
    return it == settings.end() ? nullptr : &it->second;
}

const char* cConfig::getString(const char* key, const char* def) const {
    const std::string* value = find(key);
    return value ? value->c_str() : def;
}

int cConfig::getInt(const char* key, int def) const {
    const std::string* value = find(key);
    if (value == nullptr) return def;
    long n = strtol(value->c_str(), nullptr, 10);
    // long is 64 bits on a 64-bit host: clamp as a 32-bit strtol would.
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

float cConfig::getFloat(const char* key, float def) const {
    const std::string* value = find(key);
    if (value == nullptr) return def;
    double d = strtod(value->c_str(), nullptr);
    // Rounded to nearest, as the plain conversion does: a value less than
    // half a step beyond FLT_MAX still rounds to FLT_MAX. From that half
    // step on, 2^128 - 2^103 (the tie rounds to even, which is 2^128), the
    // nearest float is an infinity. The cases are spelled out because
    // converting a value beyond the float range has no defined result.
    const double kInfinityFrom = 0x1.ffffffp+127;
    if (d >= kInfinityFrom) return INFINITY;
    if (d <= -kInfinityFrom) return -INFINITY;
    if (d > FLT_MAX) return FLT_MAX;
    if (d < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(d);
}

void cConfig::getLocation(Angle& latitude, Angle& longitude) const {
    float lat = getFloat("vornkey.lat", 0.0f);
    float lon = getFloat("vornkey.lon", 0.0f);
    if (lat == 0.0f && lon == 0.0f) {
        latitude = -1;
        longitude = -1;
        return;
    }
    // A coordinate that is not a number has no position.
    latitude = std::isfinite(lat) ? degreesToAngle(lat) : -1;
    longitude = std::isfinite(lon) ? degreesToAngle(lon) : -1;
}

// Whole degrees, whole minutes and millionths of a minute, each scaled to
// 2^31 units per 180 degrees and truncated on its own; the fractions pass
// through single precision. Non-finite values and magnitudes of 2^64 or more
// (where the truncation to 64 bits has no result) give 0.
Angle cConfig::degreesToAngle(float x) {
    if (!std::isfinite(x)) return 0;
    const uint32_t sign = x < 0.0f ? 0xFFFFFFFFu : 1u;
    const float a = std::fabs(x);
    if (a >= 18446744073709551616.0f) return 0;
    const uint64_t D = static_cast<uint64_t>(a);
    // From 2^24 up every float is a whole number, and a 32-bit truncation
    // would be out of range from 2^32: the fraction is exactly 0 there.
    const float f = a < 16777216.0f ? a - static_cast<float>(static_cast<uint32_t>(a)) : 0.0f;
    const float M = f * 60.0f;
    const uint64_t Mi = static_cast<uint64_t>(M);
    const float r = M - static_cast<float>(Mi);
    const uint64_t U = static_cast<uint64_t>(static_cast<double>(r) * 1000000.0);
    const uint32_t sum = static_cast<uint32_t>((D << 31) / 180u) + static_cast<uint32_t>((Mi << 31) / 10800u) +
                         static_cast<uint32_t>((U << 31) / 10800000000ull);
    return static_cast<Angle>(sum * sign);
}
