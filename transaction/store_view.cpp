// store_view.cpp -- the committed set as a reader sees it.
#include "transaction/store_view.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "config/data_dir.h"
#include "platform/klog/klog.h"
#include "transaction/dir_scan.h"
#include "transaction/file_ops.h"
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
    // A newer program's commit: no grant can be told.
    case IntentState::UNKNOWN_VERSION: return -1;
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

void cStoreLook::clear() {
    source = ViewSource::FAILED;
    error = 0;
    count = 0;
    intent = IntentState::NONE;
    missing.clear();
    list.clear();
    chunks.clear();
    used = kChunk;
}

void cStoreLook::add(const char* path, const unsigned char* data, size_t length, bool record, int err) {
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const size_t nameLength = strlen(name) + 1;
    // A name has at most 255 bytes and a record MSG_BUFFER_SIZE: both fit a
    // chunk together.
    if (kChunk - used < nameLength + length) {
        chunks.emplace_back(new unsigned char[kChunk]);
        used = 0;
    }
    unsigned char* to = chunks.back().get() + used;
    memcpy(to, name, nameLength);
    if (length > 0) memcpy(to + nameLength, data, length);
    list.push_back({static_cast<uint32_t>((chunks.size() - 1) * kChunk + used), static_cast<uint16_t>(nameLength),
                    static_cast<uint16_t>(length), record, static_cast<int16_t>(err)});
    used += nameLength + length;
}

void cStoreLook::addRecord(const char* path, const unsigned char* data, size_t length) {
    add(path, data, length, true, 0);
}

void cStoreLook::addOther(const char* path, int err) { add(path, nullptr, 0, false, err); }

namespace {

// Tries before a look gives up on a writer that never rests; each waits a
// little longer than the one before, so that a commit can end between them.
constexpr int kLooks = 8;

log4cpp::Category& log() { return cKlog::getLog("cTransaction"); }

// What the directory's own inode says of its entries: any name made,
// removed or renamed in it changes its modification and change times.
struct DirStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime = {};
    timespec ctime = {};
    bool operator==(const DirStamp& o) const {
        return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

bool stampDataDir(DirStamp& stamp) {
    struct stat st;
    if (fileOps().lstat(dataDir(), &st) != 0) {
        const int err = errno;
        log().error("Cannot open the data directory %s: %s", dataDir(), strerror(err));
        errno = err;
        return false;
    }
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.mtime = st.st_mtim;
    stamp.ctime = st.st_ctim;
    return true;
}

// A file system keeps times to its own granularity (up to 2 s) from a clock
// that advances by ticks: a change made within that span of the last one
// may leave the time as it was. A directory changed so recently, or
// with a time ahead of the clock, is checked by its names instead.
constexpr long long kStampTrustedAfterNs = 2100LL * 1000 * 1000;

long long nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

// Every name made, removed or renamed sets the modification time (a change
// of the directory's own mode or owner moves only its change time).
bool recentlyChanged(const DirStamp& stamp) {
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now) - nanoseconds(stamp.mtime) < kStampTrustedAfterNs;
}

// An order-free digest of the (name, inode) pairs under committed names:
// a commit that removes, renames or replaces one changes it.
struct NameDigest {
    uint64_t sum = 0;
    int count = 0;
    void add(const char* name, ino_t inode) {
        uint64_t h = 14695981039346656037ull;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
            h = (h ^ *p) * 1099511628211ull;
        }
        h ^= static_cast<uint64_t>(inode) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
        sum += h;
        ++count;
    }
    bool operator==(const NameDigest& o) const { return sum == o.sum && count == o.count; }
};

// The committed entries, read when withRecords. Entries that are no record
// are kept (they count); a record that cannot be read is a fault of the
// medium, logged.
bool scanCommitted(cStoreLook& look, bool withRecords, NameDigest& digest) {
    return scanDataDirInodes(COMMITTED_SUFFIX, [&](const char* path, const char* name, ino_t inode) {
        digest.add(name, inode);
        ++look.count;
        if (!withRecords) return;
        unsigned char buffer[MSG_BUFFER_SIZE];
        const int n = readRecordFile(path, buffer);
        if (n >= 0) {
            look.addRecord(path, buffer, static_cast<size_t>(n));
            return;
        }
        const int err = n == -2 ? errno : 0;
        if (n == -2) log().error("Cannot read %s: %s", path, strerror(err));
        look.addOther(path, err);
    });
}

// The records of a valid intent's set that are found, in name order. Cold:
// a reader meets an intent only beside a commit; compiled for size.
__attribute__((cold)) void readPendingSet(cStoreLook& look, const std::vector<IntentEntry>& set, bool withRecords) {
    for (const IntentEntry& e : set) {
        cRecordPath path;
        unsigned char buffer[MSG_BUFFER_SIZE];
        switch (locateIntentRecord(e, buffer, path)) {
        case RECORD_ARRIVED:
        case RECORD_COMMITTED:
            ++look.count;
            if (withRecords) look.addRecord(path.c_str(), buffer, e.size);
            break;
        case RECORD_MISSING:
            if (look.missing.empty()) look.missing = path.c_str();
            break;
        case RECORD_CANNOT_READ: {
            const int err = errno;
            log().error("Cannot read %s: %s", path.c_str(), strerror(err));
            if (withRecords) look.addOther(path.c_str(), err);
            break;
        }
        }
    }
}

bool sameSet(const std::vector<IntentEntry>& a, const std::vector<IntentEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].stem != b[i].stem || a[i].size != b[i].size || a[i].crc != b[i].crc) return false;
    }
    return true;
}

// Whether the store still is what the look saw, by its names: the same
// intent (or none), and without one the same committed names and inodes.
bool sameByNames(IntentState state, const std::vector<IntentEntry>& set, const NameDigest& seen) {
    std::vector<IntentEntry> now;
    const IntentState again = loadIntent(now);
    if (again != state) return false;
    if (state == IntentState::VALID) return sameSet(set, now);
    cStoreLook scratch;
    NameDigest digest;
    return scanCommitted(scratch, false, digest) && digest == seen;
}

enum class Look { STABLE, CHANGED, FAILED };

Look lookOnce(cStoreLook& look, bool withRecords) {
    look.clear();
    DirStamp before, after;
    if (!stampDataDir(before)) return Look::FAILED;
    std::vector<IntentEntry> set;
    look.intent = loadIntent(set);
    if (look.intent == IntentState::UNREADABLE) {
        const int err = errno;
        log().error("Cannot read the intent file %s: %s", intentPath().c_str(), strerror(err));
        errno = err;
        return Look::FAILED;
    }
    if (look.intent == IntentState::UNKNOWN_VERSION) {
        // Its commit may have begun to remove and rename: the committed
        // files may be neither set, and its own set is unknown here.
        log().error("The intent file %s is of a newer format than this program knows: the committed set cannot be told",
                    intentPath().c_str());
        errno = ENOTSUP;
        return Look::FAILED;
    }
    NameDigest digest;
    if (look.intent == IntentState::VALID) {
        readPendingSet(look, set, withRecords);
    } else if (!scanCommitted(look, withRecords, digest)) {
        return Look::FAILED;
    }
    if (!stampDataDir(after)) return Look::FAILED;
    if (!(before == after)) return Look::CHANGED;
    if (recentlyChanged(before) && !sameByNames(look.intent, set, digest)) return Look::CHANGED;
    look.source = look.intent == IntentState::VALID ? ViewSource::INTENT : ViewSource::COMMITTED;
    return Look::STABLE;
}

}  // namespace

bool lookAtStore(cStoreLook& look, bool withRecords) {
    for (int attempt = 1; attempt <= kLooks; ++attempt) {
        switch (lookOnce(look, withRecords)) {
        case Look::STABLE: return true;
        case Look::FAILED: {
            const int err = errno;
            look.clear();
            look.error = err;
            return false;
        }
        case Look::CHANGED: break;
        }
        // 1, 2, 4 ... 64 ms: a commit of many records ends meanwhile.
        if (attempt < kLooks) {
            const timespec pause = {0, (1L << (attempt - 1)) * 1000000L};
            nanosleep(&pause, nullptr);
        }
    }
    look.clear();
    look.error = EAGAIN;
    log().error("The records in %s changed during each of %d looks: a writer never rested", dataDir(), kLooks);
    return false;
}

int readerCount() {
    cStoreLook look;
    return lookAtStore(look, false) ? look.count : -1;
}
