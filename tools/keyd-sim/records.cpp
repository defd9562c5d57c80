// records.cpp -- the sample record set of keyd-sim.
#include "tools/keyd-sim/records.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "config/data_dir.h"
#include "platform/klog/klog.h"
#include "platform/kmsg/kmsg.h"
#include "vocabulary/tag_value.h"

namespace {

// Angles wrap around modulo 2^32, so the offsets are added unsigned.
Angle offsetAngle(Angle base, uint32_t delta, bool add) {
    const uint32_t b = static_cast<uint32_t>(base);
    return static_cast<Angle>(add ? b + delta : b - delta);
}

// Times are the device's 32-bit seconds: computed wide, then cut to 32 bits.
uint32_t deviceTime(int64_t seconds) { return static_cast<uint32_t>(seconds); }

const char* describe(SampleKind kind) {
    switch (kind) {
    case SAMPLE_VALID: return "valid for 30 days within 500 m of the key";
    case SAMPLE_OPEN: return "no time window, no area";
    case SAMPLE_EXPIRED: return "expired an hour ago";
    case SAMPLE_FAR: return "area about 50 km north of the key";
    case SAMPLE_NOT_YET: return "valid from tomorrow for 29 days";
    }
    return "";
}

}  // namespace

SamplePosition configuredKeyPosition() {
    SamplePosition key = {-1, -1};
    // cConfig::load reports a missing file on stdout; a missing file simply
    // means that no position is configured.
    if (access(configPath(), R_OK) != 0) return key;
    cConfig config;
    if (config.load(configPath())) config.getLocation(key.lat, key.lon);
    if (!config.loadProblem().empty()) cKlog::getLog("keyd-sim").error("%s", config.loadProblem().c_str());
    return key;
}

SamplePosition sampleCentre(const SamplePosition& key) {
    if (key.lat == -1 || key.lon == -1) {
        return {cConfig::degreesToAngle(48.137154f), cConfig::degreesToAngle(11.576124f)};
    }
    return key;
}

SampleKind sampleKind(uint32_t index) {
    switch (index) {
    case 1:
    case 2: return SAMPLE_VALID;
    case 3: return SAMPLE_OPEN;
    case 4: return SAMPLE_EXPIRED;
    case 5: return SAMPLE_FAR;
    default: return index % 2 == 0 ? SAMPLE_NOT_YET : SAMPLE_VALID;
    }
}

LockTag sampleLockTag(uint32_t index) {
    if (index == 1) return {{0x10, 0x2D, 0xF2, 0x2A, 0x22}};
    if (index == 2) return {{0x00, 0x00, 0x00, 0x00, 0x22}};
    return {{0x10, static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
             static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)}};
}

KMsg* buildSampleRecord(uint32_t index, int32_t now, const SamplePosition& centre) {
    const SampleKind kind = sampleKind(index);
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t rad = kSampleRadius;
    Angle lat = centre.lat;
    Angle lon = centre.lon;
    switch (kind) {
    case SAMPLE_VALID:
        start = deviceTime(int64_t{now} - kSampleHour);
        end = deviceTime(int64_t{now} + 30 * int64_t{kSampleDay});
        break;
    case SAMPLE_OPEN:
        rad = 0;
        lat = lon = 0;
        break;
    case SAMPLE_EXPIRED:
        start = deviceTime(int64_t{now} - 30 * int64_t{kSampleDay});
        end = deviceTime(int64_t{now} - kSampleHour);
        break;
    case SAMPLE_FAR:
        start = deviceTime(int64_t{now} - kSampleHour);
        end = deviceTime(int64_t{now} + 30 * int64_t{kSampleDay});
        lat = offsetAngle(centre.lat, kSampleFarOffset, true);
        break;
    case SAMPLE_NOT_YET:
        start = deviceTime(int64_t{now} + kSampleDay);
        end = deviceTime(int64_t{now} + 30 * int64_t{kSampleDay});
        break;
    }

    char desc[128];
    snprintf(desc, sizeof desc, "Sample grant %u: %s", index, describe(kind));
    char ref[128];
    snprintf(ref, sizeof ref, "SIM-REF-%04u issued by keyd-sim", index);
    LockTag lockTag = sampleLockTag(index);
    const uint32_t step = index * kSampleLockStep;

    KMsg* record = new KMsg(MSG_RECORD);
    record->addTag(newTag<TAG_TXNUM, IN_RECORD>(index));
    record->addTag(newTag<TAG_LOCKTAG, IN_RECORD>(lockTag.bytes, sizeof lockTag.bytes));
    record->addTag(newTag<TAG_LOCK, IN_RECORD>(kSampleLockBase + index));
    record->addTag(newTag<TAG_LOCKLAT, IN_RECORD>(static_cast<uint32_t>(offsetAngle(centre.lat, step, true))));
    record->addTag(newTag<TAG_LOCKLON, IN_RECORD>(static_cast<uint32_t>(offsetAngle(centre.lon, step, false))));
    record->addTag(newTag<TAG_TYPE, IN_RECORD>(static_cast<unsigned char>(kind)));
    record->addTag(newTag<TAG_DESC, IN_RECORD>(desc));
    record->addTag(newTag<TAG_REF, IN_RECORD>(ref));
    record->addTag(newTag<TAG_START, IN_RECORD>(start));
    record->addTag(newTag<TAG_END, IN_RECORD>(end));
    record->addTag(newTag<TAG_RAD, IN_RECORD>(rad));
    record->addTag(newTag<TAG_LAT, IN_RECORD>(static_cast<uint32_t>(lat)));
    record->addTag(newTag<TAG_LON, IN_RECORD>(static_cast<uint32_t>(lon)));
    return record;
}
