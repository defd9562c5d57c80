// sim_transfer.h -- keyd-sim's transfer: the sample set stored as arrived
// records, then committed.
#ifndef TOOLS_SIM_TRANSFER_H
#define TOOLS_SIM_TRANSFER_H

#include <functional>
#include <string>

#include "tools/sim_reply.h"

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
// records again, so the committed set stays as it was. progress, when set,
// gets one progress reply per record, as soon as it is stored (never 0 or
// 100 percent: the final reply draws the full bar). After the commit it reads the
// committed records back: a commit can fail part-way and still count.
typedef std::function<void(const Datagram&)> ProgressSink;
TransferResult transferSamples(long count, const ProgressSink& progress);

#endif
