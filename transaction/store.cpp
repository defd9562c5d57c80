// store.cpp -- counting, listing, storing and committing record files.
#include "transaction/store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "keyclient/lock_tag.h"
#include "platform/klog/klog.h"
#include "platform/kmsg/kmsg.h"
#include "transaction/dir_scan.h"
#include "transaction/record_file.h"
#include "transaction/text_buffer.h"
#include "transaction/transaction.h"

int countFiles(const char* suffix) {
    int count = 0;
    scanDataDir(suffix, [&](const char*, const char*) { ++count; });
    return count;
}

// A removal or rename that fails leaves the directory other than the commit
// meant: the count stays what callers rely on, and the log says what failed.
void removeFiles(const char* suffix) {
    scanDataDir(suffix, [](const char* path, const char*) {
        if (remove(path) != 0) {
            cKlog::getLog("cTransaction").error("Cannot remove %s: %s", path, strerror(errno));
        }
    });
}

int renameFiles(const char* fromSuffix, const char* toSuffix) {
    int count = 0;
    const size_t cut = strlen(fromSuffix);
    scanDataDir(fromSuffix, [&](const char* path, const char*) {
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
    // A commit cut short is finished first: a record stored now must not be
    // taken into that commit's set, nor lost to it.
    if (commitPending() && finishCommit() < 0) return -1;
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
    scanDataDir(
        ".s",
        [&](const char* path, const char*) {
            unsigned char buffer[MSG_BUFFER_SIZE];
            int length = readRecordFile(path, buffer);
            // Entries that are no record are skipped in silence; a record that
            // cannot be read is a fault of the medium, and the log says so.
            if (length == -2) cKlog::getLog("cTransaction").error("Cannot read %s: %s", path, strerror(errno));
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
        },
        true);
}
