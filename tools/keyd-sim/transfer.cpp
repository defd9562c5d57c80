// transfer.cpp -- storing and committing the sample set.
#include "tools/keyd-sim/transfer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/data_dir.h"
#include "platform/kmsg/kmsg.h"
#include "tools/keyd-sim/keep_alive.h"
#include "tools/keyd-sim/progress.h"
#include "tools/keyd-sim/records.h"
#include "tools/keyd-sim/verify.h"
#include "transaction/clock.h"
#include "transaction/store.h"
#include "transaction/store_names.h"
#include "vocabulary/lock_tag.h"

namespace {

CommitReport last;

// A keep-alive a second while the commit and the read-back send nothing:
// the client's receive gives up after 3 seconds, so two of them may come
// late and it still gets one in time. For 5,000 records the two take
// 0.15 s on a host, 5 to 6 s on the emulated ARM machine of the VM test
// and 15 to 17 s there beside four busy processes: more than the 12
// seconds of silence that end the client's exchange.
constexpr long kKeepAliveMs = 1000;

}  // namespace

const CommitReport& lastCommitReport() { return last; }
void noteCommitReport(const CommitReport& report) { last = report; }

std::string pendingEntryName(const CommitReport& report) {
    const std::string dir = dataDir();
    if (report.entry.empty()) return INTENT_NAME;
    if (report.entry.compare(0, dir.size(), dir) != 0) return report.entry;
    const std::string name = report.entry.substr(dir.size());
    return name.empty() ? "the data directory" : name;
}

void reportPendingCommit(const CommitReport& report, const char* tail) {
    fprintf(stderr, "keyd-sim: a commit is pending because of %s: %s%s\n",
            report.entry.empty() ? INTENT_NAME : report.entry.c_str(), report.reason.c_str(), tail);
}

TransferResult transferSamples(long count, ReplySink* progress) {
    TransferResult t;
    t.wanted = count;
    // A commit cut short is finished before anything of a new set arrives:
    // its arrived records are the set that its intent file names.
    CommitReport report;
    const bool finished = finishCommit(&report) >= 0;
    noteCommitReport(report);
    if (!finished) {
        reportPendingCommit(report, "");
        t.commitProblem = "a transfer is not finished";
        return t;
    }
    if (!removeAllFiles(ARRIVED_SUFFIX)) {
        t.commitProblem = "the arrived records cannot be removed";
        return t;
    }
    const int32_t now = presentTime();
    const SamplePosition centre = sampleCentre(configuredKeyPosition());
    std::vector<StoredRecord> set;
    ProgressSteps steps(count);
    for (long i = 1; i <= count; ++i) {
        KMsg* record = buildSampleRecord(static_cast<uint32_t>(i), now, centre);
        char name[LOCKTAG_TEXT_SIZE];
        lockTagText(sampleLockTag(static_cast<uint32_t>(i)), name);
        set.push_back({name, toDatagram(*record)});
        errno = 0;
        // The pending commit was finished above, once for the whole set.
        const bool stored = storeArrivedRecord(record) >= 0;
        t.error = errno;
        delete record;
        if (!stored) {
            if (t.error != 0) {
                fprintf(stderr, "keyd-sim: record %ld could not be stored: %s\n", i, strerror(t.error));
            } else {
                fprintf(stderr, "keyd-sim: record %ld could not be stored\n", i);
            }
            removeFiles(ARRIVED_SUFFIX);
            return t;
        }
        t.stored = i;
        const int percent = steps.after(i);
        if (progress && percent > 0) progress->reply(progressReply(percent));
    }
    t.error = 0;
    // Ends (its thread joined) on each way out, before the final reply.
    std::unique_ptr<KeepAlive> alive;
    if (progress) alive.reset(new KeepAlive(*progress, kKeepAliveMs));
    t.committed = commitTransactions(&report);
    noteCommitReport(report);
    if (t.committed < 0) {
        t.committed = 0;
        t.commitProblem = "the commit did not finish";
        if (report.outcome == CommitReport::PENDING) reportPendingCommit(report, "");
        return t;
    }
    t.commitProblem = committedSetProblem(set);
    return t;
}
