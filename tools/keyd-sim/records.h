// records.h -- the sample record set of keyd-sim.
//
// Record i (1-based) of the set is a MSG_RECORD message with every record tag
// (their kinds atop transaction/transaction.h):
//   TAG_TXNUM    i
//   TAG_LOCKTAG  i = 1: 10 2D F2 2A 22; i = 2: 00 00 00 00 22;
//                otherwise 0x10 followed by i as 4 bytes, most significant
//                first (1000000003, 1000000004, ...)
//   TAG_LOCK     kSampleLockBase + i
//   TAG_LOCKLAT  centre latitude  + i * kSampleLockStep
//   TAG_LOCKLON  centre longitude - i * kSampleLockStep
//   TAG_TYPE     the record's kind (below), as a number
//   TAG_DESC     "Sample grant %u: %s" with i and a phrase for the kind
//   TAG_REF      "SIM-REF-%04u issued by keyd-sim" with i
//   TAG_START, TAG_END, TAG_RAD, TAG_LAT, TAG_LON as the kind says.
//
// Kinds, by index:
//   1, 2   SAMPLE_VALID     window now-1 h .. now+30 days, fence of 500 m
//                           centred on the key
//   3      SAMPLE_OPEN      no window, no fence (all five tags 0)
//   4      SAMPLE_EXPIRED   window now-30 days .. now-1 h, fence on the key
//   5      SAMPLE_FAR       window as SAMPLE_VALID, fence of 500 m centred
//                           kSampleFarOffset north of the key (about 50 km)
//   6, 8.. SAMPLE_NOT_YET   window now+1 day .. now+30 days, fence on the key
//   7, 9.. SAMPLE_VALID
//
// The centre is the key's configured position (cConfig::getLocation of
// <data dir>/keyd.conf); when none is configured, 48.137154, 11.576124.
// Every record serialises to 150..300 bytes.
#ifndef TOOLS_KEYD_SIM_RECORDS_H
#define TOOLS_KEYD_SIM_RECORDS_H

#include <cstdint>

#include "config/config.h"
#include "vocabulary/vocabulary.h"

class KMsg;

enum SampleKind : uint8_t {
    SAMPLE_VALID = 1,
    SAMPLE_OPEN = 2,
    SAMPLE_EXPIRED = 3,
    SAMPLE_FAR = 4,
    SAMPLE_NOT_YET = 5,
};

constexpr uint32_t kSampleLockBase = 0x4C4B0000;
constexpr uint32_t kSampleLockStep = 0x100;
// 0.45 degrees of latitude, about 50 km.
constexpr uint32_t kSampleFarOffset = 5368709;
constexpr uint32_t kSampleRadius = 500;
constexpr int32_t kSampleHour = 3600;
constexpr int32_t kSampleDay = 86400;
// The most records a set may hold.
constexpr uint32_t kSampleMaxRecords = 10000;

struct SamplePosition {
    Angle lat;
    Angle lon;
};

// The key's configured position from <data dir>/keyd.conf, -1 for both when
// none is configured (or the file is missing; nothing is printed then).
SamplePosition configuredKeyPosition();
// The centre of the sample fences for a key position.
SamplePosition sampleCentre(const SamplePosition& key);

SampleKind sampleKind(uint32_t index);
LockTag sampleLockTag(uint32_t index);
// Record index (1-based) of the set; the caller deletes it. now is the
// present time that the windows are placed around.
KMsg* buildSampleRecord(uint32_t index, int32_t now, const SamplePosition& centre);

#endif
