// transfer.h -- keyd-sim's transfer: the sample set stored as arrived
// records, then committed.
#ifndef TOOLS_KEYD_SIM_TRANSFER_H
#define TOOLS_KEYD_SIM_TRANSFER_H

#include <string>
#include <vector>

#include "tools/keyd-sim/reply.h"
#include "transaction/store.h"

struct TransferResult {
    long wanted = 0;    // records in the set
    long stored = 0;    // records stored before the first failure (or all)
    int committed = 0;  // the commit's count; 0 when nothing was committed
    int error = 0;      // errno after the failed store, when it left one
    // After the commit: empty, or what differs between the committed
    // records and the set (see committedSetProblem).
    std::string commitProblem;
    bool ok() const { return stored == wanted && commitProblem.empty(); }
    bool storeFailed() const { return commitProblem.empty() && stored != wanted; }
};

// Finishes a commit that was cut short (when that fails, nothing else is
// done: commitProblem says so). Removes the arrived records that an
// earlier, interrupted transfer left (a
// later commit would otherwise bring back grants that the new set revokes),
// then stores records 1 to count of the sample set. Only when every one was
// stored does it commit them; after a failed store it removes the arrived
// records again, so the committed set stays as it was. progress, when given,
// receives a progress reply each time the stored records make a new
// percentage (progress.h), at once, while the rest is still being
// stored, and a reply without a tag every second while the commit and the
// read-back run (keep_alive.h), the last of them before this returns.
// After the commit it reads the committed records back: a commit can fail
// part-way and still count. When a commit is left pending, the
// simulator says on stderr what holds it back ("keyd-sim: a commit is
// pending because of ENTRY: REASON").
TransferResult transferSamples(long count, ReplySink* progress);

// The outcome of the simulator's latest finish or commit, kept for the
// answers to lock requests while a commit is pending.
const CommitReport& lastCommitReport();
void noteCommitReport(const CommitReport& report);
// The entry that holds a pending commit back, by its name in the data
// directory ("commit.intent" when the report names none).
std::string pendingEntryName(const CommitReport& report);
// Says on stderr what holds a pending commit back, with the tail (such as
// ": locks stay shut").
void reportPendingCommit(const CommitReport& report, const char* tail);

#endif
