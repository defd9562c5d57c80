// store_view.cpp -- the committed set as a reader sees it.
#include "transaction/store_view.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/klog/klog.h"
#include "transaction/store_names.h"

namespace {

// 1 the file holds the entry's bytes, 0 it is a record with other bytes,
// -1 there is no record, -2 it cannot be read.
int holds(const cRecordPath& path, const IntentEntry& e, unsigned char (&buffer)[MSG_BUFFER_SIZE]) {
    const int n = readRecordFile(path.c_str(), buffer);
    if (n < 0) return n;
    return static_cast<unsigned>(n) == e.size && crc32(buffer, static_cast<size_t>(n)) == e.crc;
}

}  // namespace

IntentRecord locateIntentRecord(const IntentEntry& e, unsigned char (&buffer)[MSG_BUFFER_SIZE], cRecordPath& path) {
    cRecordPath arrived, committed;
    // A stem from a valid intent never holds '/'; one too long for a path
    // names no file.
    if (!arrived.set(e.stem.c_str(), ARRIVED_SUFFIX) || !committed.set(e.stem.c_str(), COMMITTED_SUFFIX)) {
        path = committed;
        return RECORD_MISSING;
    }
    path = arrived;
    const int a = holds(arrived, e, buffer);
    if (a == -2) return RECORD_CANNOT_READ;
    if (a == 1) return RECORD_ARRIVED;
    path = committed;
    const int c = holds(committed, e, buffer);
    if (c == -2) return RECORD_CANNOT_READ;
    if (c == 1) return RECORD_COMMITTED;
    // An arrived record with other bytes is the one that differs; without
    // one, the committed record is missing or differs.
    if (a == 0) path = arrived;
    return RECORD_MISSING;
}

IntentState viewPendingSet(const ViewAct& act, std::string* missing) {
    std::vector<IntentEntry> set;
    const IntentState state = loadIntent(set);
    if (state != IntentState::VALID) return state;
    for (const IntentEntry& e : set) {
        cRecordPath path;
        unsigned char buffer[MSG_BUFFER_SIZE];
        switch (locateIntentRecord(e, buffer, path)) {
        case RECORD_ARRIVED:
        case RECORD_COMMITTED: act(path.c_str(), buffer, static_cast<int>(e.size)); break;
        case RECORD_MISSING:
            if (missing && missing->empty()) *missing = path.c_str();
            break;
        case RECORD_CANNOT_READ:
            cKlog::getLog("cTransaction").error("Cannot read %s: %s", path.c_str(), strerror(errno));
            break;
        }
    }
    return state;
}

int readViewRecord(const char* stem, unsigned char (&buffer)[MSG_BUFFER_SIZE], cRecordPath& path) {
    std::vector<IntentEntry> set;
    switch (loadIntent(set)) {
    case IntentState::VALID: break;
    case IntentState::UNREADABLE: {
        const int err = errno;
        path.set(INTENT_NAME);
        errno = err;
        return -2;
    }
    default: return path.set(stem, COMMITTED_SUFFIX) ? readRecordFile(path.c_str(), buffer) : -1;
    }
    for (const IntentEntry& e : set) {
        if (e.stem != stem) continue;
        switch (locateIntentRecord(e, buffer, path)) {
        case RECORD_ARRIVED:
        case RECORD_COMMITTED: return static_cast<int>(e.size);
        case RECORD_MISSING: return -1;
        case RECORD_CANNOT_READ: return -2;
        }
    }
    // A lock outside the pending set: its grant is revoked.
    return -1;
}
