// store.cpp -- counting, listing, storing and committing record files.
#include "transaction/store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/data_dir.h"
#include "platform/klog/klog.h"
#include "platform/kmsg/kmsg.h"
#include "transaction/commit_intent.h"
#include "transaction/dir_scan.h"
#include "transaction/file_ops.h"
#include "transaction/record_file.h"
#include "transaction/store_lock.h"
#include "transaction/store_names.h"
#include "transaction/store_view.h"
#include "transaction/text_buffer.h"
#include "transaction/transaction.h"
#include "vocabulary/lock_tag.h"
#include "vocabulary/tag_value.h"

namespace {

log4cpp::Category& log() { return cKlog::getLog("cTransaction"); }

// remove() through the file operations: a file, or an empty directory.
bool removePath(const char* path) {
    FileOps& ops = fileOps();
    if (ops.unlink(path) == 0 || errno == ENOENT) return true;
    if ((errno == EISDIR || errno == EPERM) && (ops.rmdir(path) == 0 || errno == ENOENT)) return true;
    return false;
}

// The reason that the listing names for an entry it cannot show.
std::string skipReason(const LookEntry& e) {
    if (e.err != 0) return strerror(e.err);
    return e.record ? "it holds no message that can be read (damaged)" : "it is not a regular file";
}

}  // namespace

int countFiles(const char* suffix) {
    int count = 0;
    return scanDataDir(suffix, [&](const char*, const char*) { ++count; }) ? count : 0;
}

// A removal or rename that fails leaves the directory other than the commit
// meant: the count stays what callers rely on, and the log says what failed.
bool removeAllFiles(const char* suffix) {
    bool ok = true;
    const bool scanned = scanDataDir(suffix, [&](const char* path, const char*) {
        if (removePath(path)) return;
        const int err = errno;
        log().error("Cannot remove %s: %s", path, strerror(err));
        // Only a file that stays can hold a record.
        struct stat st;
        if (fileOps().lstat(path, &st) != 0 || S_ISREG(st.st_mode)) ok = false;
    });
    return scanned && ok;
}

void removeFiles(const char* suffix) { removeAllFiles(suffix); }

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
        } else if (fileOps().rename(path, target) != 0) {
            cKlog::getLog("cTransaction").error("Cannot rename %s to %s: %s", path, target, strerror(errno));
        }
    });
    return count;
}

int countTransactions() {
    const int count = readerCount();
    return count < 0 ? 0 : count;
}

namespace {

int storeRecord(KMsg* message, bool finishFirst) {
    if (message == nullptr || message->type != MSG_RECORD) return -1;
    message->gotoFirst();
    int number = -1;
    bool anyTag = false;
    bool haveLockTag = false;
    LockTag lockTag = {{0, 0, 0, 0, 0}};
    while (KTag* tag = message->getTag()) {
        anyTag = true;
        if (tag->id == TAG_TXNUM) {
            number = static_cast<int>(recordTag<TAG_TXNUM>(tag)->getValue());
        } else if (tag->id == TAG_LOCKTAG) {
            lockTag = lockTagValue(recordTag<TAG_LOCKTAG>(tag));
            haveLockTag = true;
        }
    }
    if (!anyTag || number < 0) return anyTag ? number : -1;
    if (!lockForWriting()) return -1;
    // A commit cut short is finished first: a record stored now must not be
    // taken into that commit's set, nor lost to it.
    if (finishFirst && finishCommit() < 0) return -1;
    // Without a lock tag there is no name for the file.
    if (!haveLockTag) return -1;
    char name[LOCKTAG_TEXT_SIZE];
    lockTagText(lockTag, name);
    cRecordPath path;
    if (!path.set(name, ARRIVED_SUFFIX)) return -1;
    unsigned char buffer[MSG_BUFFER_SIZE];
    unsigned short length = message->getMsg(buffer, sizeof buffer);
    if (length == 0) return -1;  // does not fit a record file
    // Not synced: the commit makes the arrived set durable in one call.
    return writeFileReplacing(path.c_str(), buffer, length) ? number : -1;
}

}  // namespace

int storeTransaction(KMsg* message) { return storeRecord(message, true); }
int storeArrivedRecord(KMsg* message) { return storeRecord(message, false); }

namespace {

// An entry that shows no record: noted for the listing's end, and logged
// unless the look logged it already. Cold: a store holds records.
__attribute__((cold)) void skip(ListingSummary& summary, const cStoreLook& look, const LookEntry& e) {
    const SkippedRecord& skipped =
        *summary.skipped.insert(summary.skipped.end(), {dataDir() + std::string(look.name(e)), skipReason(e)});
    // A record that could not be read was logged by the look.
    if (e.err == 0) log().warn("Skipped %s: %s", skipped.path.c_str(), skipped.reason.c_str());
}

}  // namespace

ListingSummary visitLook(const cStoreLook& look,
                         const std::function<void(int number, const cTransaction& record)>& visit) {
    ListingSummary summary;
    summary.count = look.count;
    if (look.source == ViewSource::FAILED) {
        summary.readable = false;
        summary.error = look.error;
        return summary;
    }
    for (const LookEntry& e : look.entries()) {
        KMsg* message = e.record ? KMsg::parseMsg(look.bytes(e), e.length) : nullptr;
        // An entry that shows no record takes no number.
        if (message == nullptr) {
            skip(summary, look, e);
            continue;
        }
        cTransaction record(message);
        delete message;
        ++summary.listed;
        visit(summary.listed, record);
    }
    return summary;
}

void printRecordBlock(int n, const cTransaction& record) {
    // One write of the whole block.
    cTextBuffer out;
    out.text("========== Transaction ");
    out.decimal(n);
    out.text(" ==========\n");
    record.format(out);
    out.text("\n");
    out.write(stdout);
}

ListingSummary listLook(const cStoreLook& look) { return visitLook(look, printRecordBlock); }

ListingSummary listTransactions() {
    cStoreLook look;
    lookAtStore(look, true);
    return listLook(look);
}
