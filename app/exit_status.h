// exit_status.h -- keycmd's exit status for the outcome of a request and of
// a look at the store, when the caller asks for it with
// KEYCMD_EXIT_STATUS=result (or KEYCMD_OUTPUT=json, which implies it).
#ifndef APP_EXIT_STATUS_H
#define APP_EXIT_STATUS_H

#include "keyclient/key_client.h"

// The statuses of a request's outcome. 1, 2 and 253 to 255 keep their
// meanings (a wrong command word, a failure of the run, the endpoint).
constexpr int kExitRefused = 3;
constexpr int kExitNoReply = 4;
constexpr int kExitUnreadable = 5;
constexpr int kExitNoDaemon = 6;
// The store could not be read: the data directory (or the intent file)
// could not be, so nothing was counted or listed.
constexpr int kExitStoreUnreadable = 7;
// The listing skipped records: some could not be read or are damaged.
constexpr int kExitRecordsSkipped = 8;

// True when KEYCMD_EXIT_STATUS is "result", or the output is JSON: a script
// then reads the outcome from the status. Otherwise status 0 for every
// completed request and every listing.
bool resultStatusWanted();

// The exit status of a completed request with this outcome.
int requestStatus(RequestOutcome outcome);

// status, or when that is 0 the status of the store's failure: a request's
// own failure comes first.
int withStoreStatus(int status, bool storeReadable, bool recordsSkipped);

#endif
