// commit.cpp -- the commit of the arrived records, and the finish of one
// that a crash cut short.
//
// A commit first writes its intent file: the arrived set, each record with
// its size and CRC-32 (commit_intent.h), durable before anything else
// changes. Then it removes every committed record outside the set, syncs,
// renames each arrived record over its committed name, syncs, and removes
// the intent file. Until the intent file is on the disk nothing has
// changed, so a crash leaves the old set; from then on finishCommit
// completes the new set at the next writing call or start. The removals
// reach the disk before any rename: a revoked grant never stands beside
// records of the new set without an intent file that names the new set,
// and keyd-sim opens no lock while one is there.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/data_dir.h"
#include "platform/klog/klog.h"
#include "transaction/commit_intent.h"
#include "transaction/dir_scan.h"
#include "transaction/file_ops.h"
#include "transaction/record_file.h"
#include "transaction/store.h"

namespace {

log4cpp::Category& log() { return cKlog::getLog("cTransaction"); }

std::string pathOf(const std::string& name) { return std::string(dataDir()) + name; }
std::string intentPath() { return pathOf(INTENT_NAME); }

bool removeEntry(const char* path) {
    if (fileOps().unlink(path) == 0 || errno == ENOENT) return true;
    // A directory under a record's name goes as remove() would take it.
    if (errno == EISDIR && rmdir(path) == 0) return true;
    log().error("Cannot remove %s: %s", path, strerror(errno));
    return false;
}

// The arrived set, sorted by name; stray temporary files are removed on
// the way. false when an arrived record cannot be read.
bool arrivedSet(std::vector<IntentEntry>& set) {
    bool ok = true;
    scanDataDir("", [&](const char* path, const char* name) {
        if (isTemporaryName(name)) {
            removeEntry(path);
            return;
        }
        const size_t len = strlen(name);
        if (len < 2 || strcmp(name + len - 2, ".a") != 0) return;
        unsigned char buffer[MSG_BUFFER_SIZE];
        const int n = readRecordFile(path, buffer);
        if (n == -2) {
            log().error("Cannot read %s: %s", path, strerror(errno));
            ok = false;
        } else if (n < 0) {
            log().error("Not committed: %s is no record file", path);
        } else {
            set.push_back(
                {std::string(name, len - 2), static_cast<unsigned>(n), crc32(buffer, static_cast<size_t>(n))});
        }
    });
    std::sort(set.begin(), set.end(), [](const IntentEntry& a, const IntentEntry& b) { return a.stem < b.stem; });
    return ok;
}

bool inSet(const std::vector<IntentEntry>& set, const char* stem, size_t len) {
    const std::string s(stem, len);
    auto it = std::lower_bound(set.begin(), set.end(), s,
                               [](const IntentEntry& e, const std::string& v) { return e.stem < v; });
    return it != set.end() && it->stem == s;
}

// Whether the file holds the entry's bytes: 1 yes, 0 it differs, -1 it is
// absent, -2 it cannot be read.
int holds(const std::string& path, const IntentEntry& e) {
    unsigned char buffer[MSG_BUFFER_SIZE];
    const int n = readRecordFile(path.c_str(), buffer);
    if (n == -2) return -2;
    if (n < 0) return access(path.c_str(), F_OK) == 0 ? 0 : -1;
    return static_cast<unsigned>(n) == e.size && crc32(buffer, static_cast<size_t>(n)) == e.crc;
}

// Which records of an interrupted commit still wait for their rename. false,
// logged, when a record of the set is neither arrived nor committed with its
// bytes.
bool toRename(const std::vector<IntentEntry>& set, std::vector<bool>& pending) {
    pending.assign(set.size(), false);
    for (size_t i = 0; i < set.size(); ++i) {
        const std::string arrived = pathOf(set[i].stem + ".a");
        const int a = holds(arrived, set[i]);
        if (a == 1) {
            pending[i] = true;
            continue;
        }
        const std::string committed = pathOf(set[i].stem + ".s");
        if (a == -1 && holds(committed, set[i]) == 1) continue;
        log().error("The interrupted commit cannot be finished: %s %s", (a == -1 ? committed : arrived).c_str(),
                    a == -1 ? "is missing or differs" : "differs");
        return false;
    }
    return true;
}

// A rename of a record over its committed name. An empty directory there is
// no record, and goes as the removal of an old record would take it.
bool renameOver(const std::string& from, const std::string& to) {
    if (fileOps().rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EISDIR || rmdir(to.c_str()) != 0) return false;
    return fileOps().rename(from.c_str(), to.c_str()) == 0;
}

// The steps after the intent file: removals, sync, renames, sync, the
// intent file's removal, sync. Stops at the first failure, the intent file
// kept.
bool applyCommit(const std::vector<IntentEntry>& set, const std::vector<bool>& pending) {
    bool ok = true;
    scanDataDir(".s", [&](const char* path, const char* name) {
        if (!inSet(set, name, strlen(name) - 2)) ok = removeEntry(path) && ok;
    });
    if (!ok || !syncDataDir()) return false;
    for (size_t i = 0; i < set.size(); ++i) {
        if (!pending[i]) continue;
        const std::string from = pathOf(set[i].stem + ".a"), to = pathOf(set[i].stem + ".s");
        if (!renameOver(from, to)) {
            log().error("Cannot rename %s to %s: %s", from.c_str(), to.c_str(), strerror(errno));
            return false;
        }
    }
    if (!syncDataDir()) return false;
    if (!removeEntry(intentPath().c_str())) return false;
    return syncDataDir();
}

// The intent file's bytes: 1 read, 0 there is none, -1 unreadable or too
// large (damaged).
int readIntent(std::string& bytes) {
    const int fd = open(intentPath().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && bytes.size() <= INTENT_MAX_SIZE) {
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return n == 0 && bytes.size() <= INTENT_MAX_SIZE ? 1 : -1;
}

}  // namespace

bool commitPending() { return access(intentPath().c_str(), F_OK) == 0 || errno != ENOENT; }

int finishCommit() {
    // Stray temporary files first; with no intent file that is all.
    scanDataDir("", [](const char* path, const char* name) {
        if (isTemporaryName(name)) removeEntry(path);
    });
    std::string bytes;
    const int found = readIntent(bytes);
    if (found == 0) return 0;
    std::vector<IntentEntry> set;
    if (found < 0 || !decodeIntent(bytes, set)) {
        // A commit changes nothing before its intent file is whole on the
        // disk: the old set stands.
        log().error("Removed the damaged intent file %s: the committed set stays as it was", intentPath().c_str());
        return removeEntry(intentPath().c_str()) && syncDataDir() ? 0 : -1;
    }
    std::vector<bool> pending;
    if (!toRename(set, pending) || !applyCommit(set, pending)) return -1;
    log().info("Finished the interrupted commit of %zu records", set.size());
    return static_cast<int>(set.size());
}

int commitTransactions() {
    if (commitPending() && finishCommit() < 0) return -1;
    std::vector<IntentEntry> set;
    if (!arrivedSet(set)) return -1;
    const std::string intent = encodeIntent(set);
    if (intent.size() > INTENT_MAX_SIZE) {
        log().error("Cannot commit %zu records: the intent file would exceed %zu bytes", set.size(), INTENT_MAX_SIZE);
        return -1;
    }
    if (!writeRecordFile(intentPath().c_str(), reinterpret_cast<const unsigned char*>(intent.data()), intent.size())) {
        log().error("Cannot write the intent file %s: %s", intentPath().c_str(), strerror(errno));
        // In place but not known to be on the disk (its directory's sync
        // failed): nothing else has changed, so the old set stands. Whether
        // this removal reaches the disk or not, either state is whole.
        fileOps().unlink(intentPath().c_str());
        return -1;
    }
    if (!applyCommit(set, std::vector<bool>(set.size(), true))) return -1;
    return static_cast<int>(set.size());
}
