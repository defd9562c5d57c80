// commit.cpp -- the commit of the arrived records, and the finish of one
// that a crash or a failed call cut short.
//
// The arrived records are stored without a sync. A commit first makes them
// durable, all in one call (syncfs), then writes its intent file: the
// arrived set, each record with its size and CRC-32 (commit_intent.h),
// durable before anything else changes. Then it removes every committed
// record outside the set, renames each arrived record over its committed
// name, syncs the directory, and removes the intent file. Until the intent
// file is on the disk nothing has changed, so a crash leaves the old set;
// from then on finishCommit completes the new set at the next writing call
// or start. The intent file goes only after the sync that made every
// removal and rename durable: a revoked grant never stands beside records
// of the new set without an intent file that names the new set, and
// keyd-sim opens no lock while one is there.
//
// Every failed call stops the commit where it is: a call that fails for any
// reason but the one expected (ENOENT) is never taken for "nothing there".
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/data_dir.h"
#include "platform/klog/klog.h"
#include "transaction/commit_intent.h"
#include "transaction/dir_scan.h"
#include "transaction/file_ops.h"
#include "transaction/record_file.h"
#include "transaction/store.h"
#include "transaction/store_lock.h"
#include "transaction/store_names.h"
#include "transaction/store_view.h"

namespace {

log4cpp::Category& log() { return cKlog::getLog("cTransaction"); }

// The path of a record of the set. Its stem came from a scan of the data
// directory, or from an intent file whose names a path of 255 characters
// holds: false (no path) when the path would be longer.
bool pathOf(cRecordPath& path, const std::string& stem, const char* suffix) {
    return stem.size() < RECORD_PATH_SIZE && path.set(stem.c_str(), suffix);
}

// Notes the entry that holds the commit back, and why.
bool hold(CommitReport& r, const std::string& entry, const std::string& reason) {
    r.outcome = CommitReport::PENDING;
    r.entry = entry;
    r.reason = reason;
    return false;
}

bool holdOnError(CommitReport& r, const std::string& entry, const char* what, int err) {
    log().error("%s %s: %s", what, entry.c_str(), strerror(err));
    return hold(r, entry, strerror(err));
}

// Removes a committed record outside the new set. An entry that is not a
// regular file (a directory, a FIFO, a link, a device) holds no grant:
// loading by lock tag takes regular files only. It is left alone, and the
// commit goes on. A record that cannot be removed stops the commit.
bool removeOld(const char* path, CommitReport& r) {
    FileOps& ops = fileOps();
    struct stat st;
    if (ops.lstat(path, &st) != 0) return errno == ENOENT || holdOnError(r, path, "Cannot remove", errno);
    if (!S_ISREG(st.st_mode)) {
        log().error("Left alone: %s is no record file", path);
        return true;
    }
    if (ops.unlink(path) == 0 || errno == ENOENT) return true;
    return holdOnError(r, path, "Cannot remove", errno);
}

// Where an arrived record's committed name is taken by a directory, the
// rename cannot replace it: an empty one goes (it is no record), one with
// entries keeps the record out of the set. 1 the name is free or a file,
// 0 the record stays arrived, -1 the check failed.
int committedNameFree(const std::string& stem, cRecordPath& to, CommitReport& r) {
    FileOps& ops = fileOps();
    if (!pathOf(to, stem, COMMITTED_SUFFIX)) return 0;
    struct stat st;
    if (ops.lstat(to.c_str(), &st) != 0)
        return errno == ENOENT ? 1 : (holdOnError(r, to.c_str(), "Cannot read", errno), -1);
    if (!S_ISDIR(st.st_mode) || ops.rmdir(to.c_str()) == 0) return 1;
    if (errno == ENOTEMPTY || errno == EEXIST) {
        log().error("Not committed: %s%s, as %s is a directory", stem.c_str(), ARRIVED_SUFFIX, to.c_str());
        return 0;
    }
    return holdOnError(r, to.c_str(), "Cannot remove", errno), -1;
}

// The arrived set, sorted by name. false when an arrived record cannot be
// read or the directory cannot be listed: the commit must not take a part
// of the set for the whole. One scan meets both the arrived records and
// the committed names: only a committed name that the scan met as no
// regular file (or as of no known type) can stop a rename, and only those
// are looked at again; a regular file's type spares the fstat of its read.
bool arrivedSet(std::vector<IntentEntry>& set, CommitReport& r) {
    bool ok = true;
    std::vector<std::string> otherCommitted;
    const bool scanned = scanDataDirEntries("", [&](const char* path, const char* name, ino_t, unsigned char type) {
        if (!ok) return;
        const size_t length = strlen(name);
        if (length < SUFFIX_LENGTH) return;
        if (strcmp(name + length - SUFFIX_LENGTH, COMMITTED_SUFFIX) == 0) {
            if (type != DT_REG) otherCommitted.emplace_back(name, length - SUFFIX_LENGTH);
            return;
        }
        if (strcmp(name + length - SUFFIX_LENGTH, ARRIVED_SUFFIX) != 0) return;
        const std::string stem(name, length - SUFFIX_LENGTH);
        // A planted ".a": no intent could name it, so it is never read.
        if (!intentCanHold(stem)) {
            log().error("Not committed: %s has no name of a record", path);
            return;
        }
        unsigned char buffer[MSG_BUFFER_SIZE];
        const int n = readRecordFile(path, buffer, type == DT_REG);
        if (n == -2) {
            ok = holdOnError(r, path, "Cannot read", errno);
            return;
        }
        if (n < 0) {
            log().error("Not committed: %s is no record file", path);
            return;
        }
        set.push_back({stem, static_cast<unsigned>(n), crc32(buffer, static_cast<size_t>(n))});
    });
    if (!scanned) return hold(r, dataDir(), strerror(errno));
    if (!ok) return false;
    sortByStem(set);
    if (otherCommitted.empty()) return true;
    std::sort(otherCommitted.begin(), otherCommitted.end());
    cRecordPath to;
    std::vector<IntentEntry> kept;
    kept.reserve(set.size());
    for (IntentEntry& e : set) {
        if (std::binary_search(otherCommitted.begin(), otherCommitted.end(), e.stem)) {
            const int free = committedNameFree(e.stem, to, r);
            if (free < 0) return false;
            if (free == 0) continue;
        }
        kept.push_back(std::move(e));
    }
    set.swap(kept);
    return true;
}

bool inSet(const std::vector<IntentEntry>& set, const char* stem, size_t len) {
    const std::string_view s(stem, len);
    auto it = std::lower_bound(set.begin(), set.end(), s,
                               [](const IntentEntry& e, std::string_view v) { return std::string_view(e.stem) < v; });
    return it != set.end() && std::string_view(it->stem) == s;
}

// Which records of an interrupted commit still wait for their rename. false,
// logged, when a record of the set is neither arrived nor committed with its
// bytes, or cannot be read.
bool toRename(const std::vector<IntentEntry>& set, std::vector<bool>& pending, CommitReport& r) {
    pending.assign(set.size(), false);
    for (size_t i = 0; i < set.size(); ++i) {
        cRecordPath from;
        unsigned char buffer[MSG_BUFFER_SIZE];
        const int where = locateIntentRecord(set[i], buffer, from);
        if (where == RECORD_CANNOT_READ) return holdOnError(r, from.c_str(), "Cannot read", errno);
        if (where == RECORD_MISSING) {
            log().error("The interrupted commit cannot be finished: %s is missing or differs", from.c_str());
            return hold(r, from.c_str(), "it is missing or differs");
        }
        pending[i] = where == RECORD_ARRIVED;
    }
    return true;
}

// A rename of a record over its committed name. An empty directory there
// (planted since the set was read) is no record, and goes first.
bool renameOver(const char* from, const char* to) {
    FileOps& ops = fileOps();
    if (ops.rename(from, to) == 0) return true;
    if (errno != EISDIR || ops.rmdir(to) != 0) return false;
    return ops.rename(from, to) == 0;
}

bool syncHeld(CommitReport& r) { return syncDataDir() || hold(r, dataDir(), strerror(errno)); }

bool removeIntent(CommitReport& r) {
    if (fileOps().unlink(intentPath().c_str()) == 0 || errno == ENOENT) return true;
    return holdOnError(r, intentPath(), "Cannot remove", errno);
}

// The steps after the intent file: removals, renames, one sync of the
// directory, the intent file's removal. Stops at the first failure, the
// intent file kept. The removals need no sync of their own: until the sync
// after the renames has made them all durable, the intent file is there,
// and a crash leaves it for the finish. The removal of the intent file is
// not synced: should a crash undo it, the next start finds every record of
// the set committed and only removes the intent file again.
bool applyCommit(const std::vector<IntentEntry>& set, const std::vector<bool>& pending, CommitReport& r) {
    bool ok = true;
    const bool scanned = scanDataDir(COMMITTED_SUFFIX, [&](const char* path, const char* name) {
        if (ok && !inSet(set, name, strlen(name) - SUFFIX_LENGTH)) ok = removeOld(path, r);
    });
    if (!scanned) return hold(r, dataDir(), strerror(errno));
    if (!ok) return false;
    cRecordPath from, to;
    for (size_t i = 0; i < set.size(); ++i) {
        if (!pending[i]) continue;
        if (!pathOf(from, set[i].stem, ARRIVED_SUFFIX) || !pathOf(to, set[i].stem, COMMITTED_SUFFIX)) {
            log().error("Cannot rename %s%s: the path is too long", set[i].stem.c_str(), ARRIVED_SUFFIX);
            return hold(r, set[i].stem + ARRIVED_SUFFIX, "the path is too long");
        }
        if (!renameOver(from.c_str(), to.c_str())) {
            const int err = errno;
            log().error("Cannot rename %s to %s: %s", from.c_str(), to.c_str(), strerror(err));
            return hold(r, to.c_str(), strerror(err));
        }
    }
    return syncHeld(r) && removeIntent(r);
}

// A commit changes nothing before its intent file is whole on the disk:
// with a damaged one, the old set stands.
int dropDamagedIntent(CommitReport& r) {
    if (!removeIntent(r) || !syncHeld(r)) return -1;
    log().error("Removed the damaged intent file %s: the committed set stays as it was", intentPath().c_str());
    r.outcome = CommitReport::DROPPED;
    return 0;
}

// Why the intent file could not be put in place: the entry under its name,
// when that is what stops it.
void intentWriteFailed(int err, CommitReport& r) {
    struct stat st;
    const std::string path = intentPath();
    if (fileOps().lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        log().error("Cannot commit: %s is not a regular file, and the intent file cannot take its place: %s",
                    path.c_str(), strerror(err));
        hold(r, path, "it is not a regular file");
        return;
    }
    log().error("Cannot write the intent file %s: %s", path.c_str(), strerror(err));
    hold(r, path, strerror(err));
    // In place but not known to be on the disk (its directory's sync
    // failed): nothing else has changed, so the old set stands. Whether
    // this removal reaches the disk or not, either state is whole.
    fileOps().unlink(path.c_str());
}

// A commit that failed before its intent file was in place changed
// nothing: no commit is pending, unless the intent file could not be taken
// back.
int failedBeforeIntent(CommitReport& r) {
    if (!commitPending()) r.outcome = CommitReport::FAILED;
    return -1;
}

}  // namespace

int sweepTemporaryFiles() {
    if (!lockForWriting()) return -1;
    FileOps& ops = fileOps();
    int removed = 0;
    const bool scanned = scanDataDir("", [&](const char* path, const char* name) {
        if (!isStoreTemporaryName(name)) return;
        struct stat st;
        // Only a file that the store wrote: anything else under such a name
        // is not its own.
        if (ops.lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
        if (ops.unlink(path) == 0) {
            ++removed;
        } else if (errno != ENOENT) {
            log().error("Cannot remove %s: %s", path, strerror(errno));
        }
    });
    return scanned ? removed : -1;
}

int finishCommit(CommitReport* report) {
    CommitReport local;
    CommitReport& r = report ? *report : local;
    r = CommitReport();
    // One writer at a time: every writing call takes the lock first.
    if (!lockForWriting()) {
        return hold(r, dataDir(), errno == EWOULDBLOCK ? "another writer holds its lock" : strerror(errno)), -1;
    }
    std::vector<IntentEntry> set;
    std::string version;
    switch (loadIntent(set, &version)) {
    // An entry of that name that is no regular file is no intent; a commit
    // that it stops names it.
    case IntentState::NONE:
    case IntentState::NOT_A_FILE: return 0;
    case IntentState::UNREADABLE: return holdOnError(r, intentPath(), "Cannot read the intent file", errno), -1;
    case IntentState::DAMAGED: return dropDamagedIntent(r);
    // A newer program's commit: kept, and only that program finishes it.
    case IntentState::UNKNOWN_VERSION:
        log().error("Cannot finish the commit of %s: its format (version %s) is newer than this program knows",
                    intentPath().c_str(), version.c_str());
        return hold(r, intentPath(), "its format (version " + version + ") is newer than this program knows"), -1;
    case IntentState::VALID: break;
    }
    std::vector<bool> pending;
    if (!toRename(set, pending, r) || !applyCommit(set, pending, r)) return -1;
    log().info("Finished the interrupted commit of %zu records", set.size());
    r.outcome = CommitReport::FINISHED;
    r.records = static_cast<int>(set.size());
    return r.records;
}

int commitTransactions(CommitReport* report) {
    CommitReport local;
    CommitReport& r = report ? *report : local;
    if (finishCommit(&r) < 0) return -1;
    if (sweepTemporaryFiles() < 0) return hold(r, dataDir(), strerror(errno)), -1;
    r = CommitReport();
    std::vector<IntentEntry> set;
    if (!arrivedSet(set, r)) return failedBeforeIntent(r);
    const std::string intent = encodeIntent(set);
    if (intent.size() > INTENT_MAX_SIZE) {
        log().error("Cannot commit %zu records: the intent file would exceed %zu bytes", set.size(), INTENT_MAX_SIZE);
        hold(r, intentPath(), "the set is too large");
        return failedBeforeIntent(r);
    }
    // The arrived records were stored unsynced: they all reach the disk
    // here, in one call, before the intent file that names them.
    if (!syncDataFileSystem()) {
        hold(r, dataDir(), strerror(errno));
        return failedBeforeIntent(r);
    }
    if (!writeFileDurably(intentPath().c_str(), reinterpret_cast<const unsigned char*>(intent.data()), intent.size())) {
        intentWriteFailed(errno, r);
        return failedBeforeIntent(r);
    }
    if (!applyCommit(set, std::vector<bool>(set.size(), true), r)) return -1;
    r.records = static_cast<int>(set.size());
    return r.records;
}

bool commitPending() {
    std::vector<IntentEntry> set;
    const IntentState state = loadIntent(set);
    return state != IntentState::NONE && state != IntentState::NOT_A_FILE;
}
