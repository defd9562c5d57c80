// store_view.cpp -- the committed set as a reader sees it.
#include "transaction/store_view.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/klog/klog.h"
#include "transaction/dir_scan.h"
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

IntentState viewPendingSet(const ViewAct& act, std::string* missing, const ViewUnreadable& unreadable) {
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
        case RECORD_CANNOT_READ: {
            const int err = errno;
            cKlog::getLog("cTransaction").error("Cannot read %s: %s", path.c_str(), strerror(err));
            if (unreadable) unreadable(path.c_str(), err);
            break;
        }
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

namespace {

constexpr int kLooks = 4;

log4cpp::Category& log() { return cKlog::getLog("cTransaction"); }

// The entries under committed names, each with its inode: a commit that
// removes or renames one changes this. The directory's entries give the
// inodes, so a look costs no call for each record.
using FileIds = std::vector<std::pair<std::string, ino_t>>;

bool committedIds(FileIds& ids) {
    ids.clear();
    const bool scanned = scanDataDirInodes(
        COMMITTED_SUFFIX, [&](const char*, const char* name, ino_t inode) { ids.emplace_back(name, inode); });
    std::sort(ids.begin(), ids.end());
    return scanned;
}

bool readCommitted(std::vector<ViewRecord>& out) {
    return scanDataDir(COMMITTED_SUFFIX, [&](const char* path, const char*) {
        unsigned char buffer[MSG_BUFFER_SIZE];
        const int n = readRecordFile(path, buffer);
        // Entries that are no record are kept in silence (they count); a
        // record that cannot be read is a fault of the medium.
        const int err = n == -2 ? errno : 0;
        if (n == -2) log().error("Cannot read %s: %s", path, strerror(err));
        out.push_back(
            {path, n >= 0 ? std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n)) : "", n >= 0, err});
    });
}

bool intentAppeared() {
    std::vector<IntentEntry> set;
    return loadIntent(set) == IntentState::VALID;
}

// The looks of a reader until the set held still. With out, the records
// are read between the two scans of the committed names; without, only
// the names are looked at (the count). count is the number of entries seen.
ViewSource lookAtSet(std::vector<ViewRecord>* out, int& count) {
    for (int look = 1;; ++look) {
        if (out) out->clear();
        count = 0;
        const IntentState state = viewPendingSet(
            [&](const char* path, const unsigned char* bytes, int length) {
                ++count;
                if (out) {
                    out->push_back(
                        {path, std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)), true});
                }
            },
            nullptr,
            [&](const char* path, int err) {
                if (out) out->push_back({path, "", false, err});
            });
        if (state == IntentState::VALID) return ViewSource::INTENT;
        if (state == IntentState::UNREADABLE) {
            const int err = errno;
            log().error("Cannot read the intent file %s: %s", intentPath().c_str(), strerror(err));
            errno = err;
            return ViewSource::FAILED;
        }
        FileIds before, after;
        if (!committedIds(before) || (out && !readCommitted(*out)) || !committedIds(after)) {
            if (out) out->clear();
            return ViewSource::FAILED;
        }
        count = static_cast<int>(out ? out->size() : after.size());
        if (look == kLooks || (before == after && !intentAppeared())) return ViewSource::COMMITTED;
    }
}

}  // namespace

ViewSource readerView(std::vector<ViewRecord>& out, int* count) {
    int seen = 0;
    const ViewSource source = lookAtSet(&out, seen);
    if (count) *count = seen;
    return source;
}

int readerCount() {
    int count = 0;
    return lookAtSet(nullptr, count) == ViewSource::FAILED ? -1 : count;
}
