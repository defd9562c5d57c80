// gen_records.cpp -- writes N realistic committed record files for the
// listing benchmarks, built and serialised with our message library.
//
//   bench-gen-records DIR N [SEED]
//
// Record i (1..N) is a MSG_RECORD message with every record tag: TAG_TXNUM i,
// TAG_LOCKTAG 0x20 followed by i as 4 bytes (unique), TAG_LOCK, TAG_LOCKLAT,
// TAG_LOCKLON, TAG_TYPE, TAG_DESC, TAG_REF, TAG_START, TAG_END, TAG_RAD,
// TAG_LAT, TAG_LON. Text lengths vary so that every record serialises to 150
// to 300 bytes. Files are named as the store names a committed record
// (store_names.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kmsg/kmsg.h"
#include "transaction/store_names.h"
#include "vocabulary/lock_tag.h"
#include "vocabulary/vocabulary.h"

namespace {

uint32_t rng = 12345;
uint32_t next() {  // xorshift32: the same files for the same seed
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
}
uint32_t between(uint32_t lo, uint32_t hi) { return lo + next() % (hi - lo + 1); }

const char* const kWords[] = {"north", "gate", "cabinet", "service", "door",   "substation", "level", "2",     "west",
                              "wing",  "pump", "house",   "roof",    "access", "meter",      "room",  "tower", "B"};

std::string text(const char* head, size_t length) {
    std::string s = head;
    while (s.size() < length) {
        s += ' ';
        s += kWords[next() % (sizeof kWords / sizeof kWords[0])];
    }
    s.resize(length);
    return s;
}

// Degrees to the 32-bit binary angle: 2^31 units are 180 degrees.
uint32_t angle(double degrees) { return static_cast<uint32_t>(static_cast<int32_t>(degrees / 180.0 * 2147483648.0)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bench-gen-records DIR N [SEED]\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    const long count = strtol(argv[2], nullptr, 10);
    if (argc > 3) rng = static_cast<uint32_t>(strtoul(argv[3], nullptr, 10)) | 1u;
    mkdir(argv[1], 0755);
    unsigned minSize = 0xFFFF, maxSize = 0;
    unsigned long long total = 0;
    const int32_t now = 1767225600;  // a fixed present: the same files every run
    for (long n = 1; n <= count; ++n) {
        const uint32_t i = static_cast<uint32_t>(n);
        KMsg m(MSG_RECORD);
        LockTag tag = {{0x20, static_cast<unsigned char>(i >> 24), static_cast<unsigned char>(i >> 16),
                        static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)}};
        const double lat = 48.0 + between(0, 100000) / 100000.0;
        const double lon = 11.0 + between(0, 100000) / 100000.0;
        const int32_t start = now - static_cast<int32_t>(between(0, 60)) * 86400;
        char head[32];
        snprintf(head, sizeof head, "Grant %u:", i);
        const std::string desc = text(head, between(26, 120));
        snprintf(head, sizeof head, "REF-%08u/", i);
        const std::string ref = text(head, between(27, 83));
        m.addTag(KTagFactory::createUInt32(TAG_TXNUM, i));
        m.addTag(KTagFactory::createKTag(TAG_LOCKTAG, tag.bytes, sizeof tag.bytes));
        m.addTag(KTagFactory::createUInt32(TAG_LOCK, 0x4C000000u + i));
        m.addTag(KTagFactory::createUInt32(TAG_LOCKLAT, angle(lat)));
        m.addTag(KTagFactory::createUInt32(TAG_LOCKLON, angle(lon)));
        m.addTag(KTagFactory::createKTag(TAG_TYPE, static_cast<unsigned char>(between(0, 3))));
        m.addTag(KTagFactory::createString(TAG_DESC, desc.c_str()));
        m.addTag(KTagFactory::createString(TAG_REF, ref.c_str()));
        m.addTag(KTagFactory::createUInt32(TAG_START, static_cast<uint32_t>(start)));
        m.addTag(KTagFactory::createUInt32(TAG_END, static_cast<uint32_t>(start + 30 * 86400)));
        m.addTag(KTagFactory::createUInt32(TAG_RAD, between(100, 2000)));
        m.addTag(KTagFactory::createUInt32(TAG_LAT, angle(lat + 0.001)));
        m.addTag(KTagFactory::createUInt32(TAG_LON, angle(lon - 0.001)));
        unsigned char buffer[MSG_BUFFER_SIZE];
        const unsigned short length = m.getMsg(buffer, sizeof buffer);
        if (length < 150 || length > 300) {
            fprintf(stderr, "bench-gen-records: record %u is %u bytes\n", i, length);
            return 1;
        }
        char name[LOCKTAG_TEXT_SIZE];
        lockTagText(tag, name);
        const std::string path = dir + name + COMMITTED_SUFFIX;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, buffer, length) != length || close(fd) != 0) {
            perror(path.c_str());
            return 1;
        }
        if (length < minSize) minSize = length;
        if (length > maxSize) maxSize = length;
        total += length;
    }
    if (count > 0) {
        printf("%ld records in %s, %u..%u bytes, %.0f on average\n", count, argv[1], minSize, maxSize,
               static_cast<double>(total) / static_cast<double>(count));
    }
    return 0;
}
