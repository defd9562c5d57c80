// answer.cpp -- key details, lock decisions and transfers.
#include "tools/keyd-sim/answer.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/kmsg/kmsg.h"
#include "tools/keyd-sim/records.h"
#include "tools/keyd-sim/transfer.h"
#include "transaction/file_ops.h"
#include "transaction/record_file.h"
#include "transaction/store.h"
#include "transaction/store_names.h"
#include "transaction/transaction.h"
#include "vocabulary/lock_tag.h"
#include "vocabulary/tag_value.h"

namespace {

struct Answer {
    ReplySink& out;
    std::string outcome;  // for the log line
};

constexpr uint32_t kSimSerial = 0x4B455931;
constexpr int kManyLocks = 50;
constexpr size_t kLongResult = 1000;
// What the controls fault puts behind the result text: a window title, a
// screen clear, a tab, a line feed, DEL and the C1 control CSI in UTF-8.
const char kResultControls[] = "\x1b]0;T\x07\x1b[2J\t\n\x7f\xc2\x9b|end";
// Behind the key name (31 characters at most) and the server text.
const char kDetailControls[] = "\x1b[2J\x07";
// Key name and server text of a long-text details reply: the whole reply must
// still fit the client's 1024-byte receive buffer.
constexpr size_t kLongDetail = 450;

void addFinal(Answer& a, const std::string& result, const char* colour, const Options& opt) {
    a.outcome = result;
    std::string text = result;
    if (opt.fault == Fault::LONG_TEXT) text = longText(result, kLongResult);
    if (opt.fault == Fault::CONTROLS) text += kResultControls;
    a.out.reply(finalReply(text, colour));
}

void answerInfo(Answer& a, uint16_t port, const Options& opt) {
    const bool longTexts = opt.fault == Fault::LONG_TEXT;
    const int locks = opt.fault == Fault::MANY_LOCKS ? kManyLocks : 2;
    const std::string tail = opt.fault == Fault::CONTROLS ? kDetailControls : "";
    const std::string keyName = longTexts ? longText("SIM-KEY", kLongDetail) : "SIM-KEY" + tail;
    const std::string server = longTexts ? longText("127.0.0.1", kLongDetail) : "127.0.0.1" + tail;
    const int count = countTransactions();
    KMsg reply(MSG_REPLY);
    reply.addTag(newTag<TAG_SERIAL, IN_REPLY>(kSimSerial));
    reply.addTag(newTag<TAG_KEYNAME, IN_REPLY>(keyName.c_str()));
    reply.addTag(newTag<TAG_SERVER, IN_REPLY>(server.c_str()));
    reply.addTag(newTag<TAG_PORT, IN_REPLY>(port));
    reply.addTag(newTag<TAG_TXCOUNT, IN_REPLY>(static_cast<uint32_t>(count)));
    for (int i = 1; i <= locks; ++i) {
        LockTag lock = sampleLockTag(static_cast<uint32_t>(i));
        reply.addTag(newTag<TAG_LOCKTAG, IN_REPLY>(lock.bytes, sizeof lock.bytes));
    }
    a.out.reply(toDatagram(reply));
    a.outcome = "key details, " + std::to_string(count) + " transactions, " + std::to_string(locks) + " locks";
}

const char* refusal(int check) {
    switch (check) {
    case CHECK_EXPIRED: return " refused: expired";
    case CHECK_OUTSIDE_WINDOW: return " refused: outside the validity window";
    case CHECK_OUTSIDE_AREA: return " refused: outside the area";
    case CHECK_NO_POSITION: return " refused: no position";
    default: return nullptr;
    }
}

// Decides an open or close on the lock's committed record and the key's
// configured position.
void answerLock(Answer& a, const Request& r, const Options& opt) {
    for (int percent : {25, 50, 75}) a.out.reply(progressReply(percent));
    char hex[LOCKTAG_TEXT_SIZE];
    lockTagText(r.lock, hex);
    const std::string prefix = std::string("Lock ") + hex;
    cRecordPath path;
    const bool named = path.set(hex, COMMITTED_SUFFIX);
    // Until a commit cut short is finished, the committed records may hold
    // grants that the new set revokes.
    if (commitPending()) {
        CommitReport held = lastCommitReport();
        if (held.outcome != CommitReport::PENDING) held = CommitReport();
        addFinal(a, prefix + " refused: a transfer is not finished (" + pendingEntryName(held) + ")", "red", opt);
        return;
    }
    // Only a regular file is a record: the defaults of one that cannot be
    // read hold no window and no fence, and must never open a lock.
    struct stat st;
    if (!named || fileOps().lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        addFinal(a, prefix + " refused: no record", "red", opt);
        return;
    }
    cTransaction record(r.lock);
    fflush(stdout);
    // Cut, emptied or grown by a byte, a record no longer parses: it grants
    // nothing.
    if (!record.recordFound()) {
        addFinal(a, prefix + " refused: no record", "red", opt);
        return;
    }
    const SamplePosition key = configuredKeyPosition();
    const int check = record.checkTime(key.lat, key.lon);
    if (check == CHECK_OK) {
        addFinal(a, prefix + (r.kind == Request::OPEN ? " opened" : " closed"), "green", opt);
    } else if (const char* why = refusal(check)) {
        addFinal(a, prefix + why, "red", opt);
    } else {
        addFinal(a, prefix + " refused: check " + std::to_string(check), "red", opt);
    }
}

void answerTransfer(Answer& a, const Options& opt) {
    const TransferResult t = transferSamples(opt.records, &a.out);
    if (t.ok()) {
        addFinal(a, "Transferred " + std::to_string(t.committed) + " transactions", "green", opt);
    } else if (!t.storeFailed()) {
        addFinal(a, "Transfer failed: " + t.commitProblem, "red", opt);
    } else {
        addFinal(
            a,
            "Transfer failed: " + std::to_string(t.stored) + " of " + std::to_string(t.wanted) + " transactions stored",
            "red", opt);
    }
}

}  // namespace

std::string answer(const Request& r, uint16_t port, const Options& opt, ReplySink& out) {
    Answer a{out, ""};
    switch (r.kind) {
    case Request::INFO: answerInfo(a, port, opt); break;
    case Request::OPEN:
    case Request::CLOSE: answerLock(a, r, opt); break;
    case Request::TRANSFER: answerTransfer(a, opt); break;
    case Request::UNKNOWN: addFinal(a, "Unknown request", "red", opt); break;
    }
    return a.outcome;
}
