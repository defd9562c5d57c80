// store.cpp -- counting, listing, storing and committing record files.
#include "transaction/store.h"

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "keyclient/lock_tag.h"
#include "platform/klog/klog.h"
#include "platform/kmsg/kmsg.h"
#include "platform/program.h"
#include "transaction/record_file.h"
#include "transaction/text_buffer.h"
#include "transaction/transaction.h"

namespace {

// Calls act(path) for every entry whose path ends in the two-character
// suffix, in directory order, as soon as the scan meets it.
template <typename Act>
void scan(const char* suffix, Act act) {
    const size_t suffixLen = strlen(suffix);
    DIR* dir = opendir(dataDir());
    if (dir == nullptr) return;
    cRecordPath path;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (!path.set(name)) continue;
        const size_t len = path.size();
        if (len >= suffixLen && memcmp(path.c_str() + len - suffixLen, suffix, suffixLen) == 0) {
            act(path.c_str());
        }
    }
    closedir(dir);
}

}  // namespace

int countFiles(const char* suffix) {
    int count = 0;
    scan(suffix, [&](const char*) { ++count; });
    return count;
}

// A removal or rename that fails leaves the directory other than the commit
// meant: the count stays what callers rely on, and the log says what failed.
void removeFiles(const char* suffix) {
    scan(suffix, [](const char* path) {
        if (remove(path) != 0) {
            cKlog::getLog("cTransaction").error("Cannot remove %s: %s", path, strerror(errno));
        }
    });
}

int renameFiles(const char* fromSuffix, const char* toSuffix) {
    int count = 0;
    const size_t cut = strlen(fromSuffix);
    scan(fromSuffix, [&](const char* path) {
        ++count;
        char target[RECORD_PATH_SIZE];
        const int stem = static_cast<int>(strlen(path) - cut);
        int n = snprintf(target, sizeof target, "%.*s%s", stem, path, toSuffix);
        if (n < 0 || n >= RECORD_PATH_SIZE) {
            cKlog::getLog("cTransaction").error("Cannot rename %s: the new name is too long", path);
        } else if (rename(path, target) != 0) {
            cKlog::getLog("cTransaction").error("Cannot rename %s to %s: %s", path, target, strerror(errno));
        }
    });
    return count;
}

int countTransactions() { return countFiles(".s"); }

// First every committed record goes, then the arrived ones take their
// names. A commit cut short (a crash, a power loss) leaves part of the old
// set while it removes, or part of the new set while it renames: fewer
// grants, never old records beside new ones, so never a revoked grant beside
// the set that revoked it. That is the safe side for an access key. The
// directory is synced between the two steps, so that the removals reach the
// disk before any rename does.
int commitTransactions() {
    removeFiles(".s");
    syncDataDir();
    int count = renameFiles(".a", ".s");
    syncDataDir();
    return count;
}

int storeTransaction(KMsg* message) {
    if (message == nullptr || message->type != MSG_RECORD) return -1;
    message->gotoFirst();
    int number = -1;
    bool anyTag = false;
    bool haveLockTag = false;
    LockTag lockTag = {{0, 0, 0, 0, 0}};
    while (KTag* tag = message->getTag()) {
        anyTag = true;
        if (tag->id == TAG_TXNUM) {
            number = static_cast<int>(static_cast<KTagUInt32*>(tag)->getValue());
        } else if (tag->id == TAG_LOCKTAG) {
            lockTag = lockTagValue(tag);
            haveLockTag = true;
        }
    }
    if (!anyTag || number < 0) return anyTag ? number : -1;
    // Without a lock tag there is no name for the file.
    if (!haveLockTag) return -1;
    char name[LOCKTAG_TEXT_SIZE];
    lockTagText(lockTag, name);
    cRecordPath path;
    if (!path.set(name, ".a")) return -1;
    unsigned char buffer[MSG_BUFFER_SIZE];
    unsigned short length = message->getMsg(buffer, sizeof buffer);
    if (length == 0) return -1;  // does not fit a record file
    return writeRecordFile(path.c_str(), buffer, length) ? number : -1;
}

void listTransactions() {
    int n = 1;
    scan(".s", [&](const char* path) {
        unsigned char buffer[MSG_BUFFER_SIZE];
        int length = readRecordFile(path, buffer);
        if (length < 0) return;
        KMsg* message = KMsg::parseMsg(buffer, static_cast<unsigned short>(length));
        if (message == nullptr) return;
        cTransaction record(message);
        delete message;
        // One write of the whole block.
        cTextBuffer out;
        out.text("========== Transaction ");
        out.decimal(n);
        out.text(" ==========\n");
        record.format(out);
        out.text("\n");
        out.write(stdout);
        ++n;
    });
}
