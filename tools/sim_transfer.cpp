// sim_transfer.cpp -- storing and committing the sample set.
#include "tools/sim_transfer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "keyclient/lock_tag.h"
#include "platform/kmsg/kmsg.h"
#include "tools/sim_records.h"
#include "tools/sim_verify.h"
#include "transaction/clock.h"
#include "transaction/store.h"

// Builds the sample records one by one, stores each as arrived and commits them together once all
// are stored. A copy of each record's bytes is kept along the way, for the comparison with the
// committed records at the end. Each early return leaves the result telling a failed store from a
// commit problem.
TransferResult transferSamples(long count, const ProgressSink& progress) {
    TransferResult t;
    t.wanted = count;
    // A commit cut short is finished before anything of a new set arrives:
    // its arrived records are the set that its intent file names.
    if (commitPending() && finishCommit() < 0) {
        t.commitProblem = "a transfer is not finished";
        return t;
    }
    removeFiles(".a");
    const int32_t now = presentTime();
    const SamplePosition centre = sampleCentre(configuredKeyPosition());
    std::vector<StoredRecord> set;
    for (long i = 1; i <= count; ++i) {
        KMsg* record = buildSampleRecord(static_cast<uint32_t>(i), now, centre);
        char name[LOCKTAG_TEXT_SIZE];
        lockTagText(sampleLockTag(static_cast<uint32_t>(i)), name);
        set.push_back({name, serialise(*record)});
        // Cleared first, so that an errno left by an earlier call is not taken for this store's.
        // It is saved before the delete, which may change it.
        errno = 0;
        const bool stored = storeTransaction(record) >= 0;
        t.error = errno;
        delete record;
        if (!stored) {
            if (t.error != 0) {
                fprintf(stderr, "keyd-sim: record %ld could not be stored: %s\n", i, strerror(t.error));
            } else {
                fprintf(stderr, "keyd-sim: record %ld could not be stored\n", i);
            }
            removeFiles(".a");
            return t;
        }
        t.stored = i;
        // Rounded down and capped at 90: of 200 records, the first two give 0 and send nothing,
        // the third gives 1.
        const int percent = static_cast<int>(i * 90 / count);
        if (progress && percent > 0) progress(progressReply(percent));
    }
    t.error = 0;
    t.committed = commitTransactions();
    if (t.committed < 0) {
        t.committed = 0;
        t.commitProblem = "the commit did not finish";
        return t;
    }
    t.commitProblem = committedSetProblem(set);
    return t;
}
