// exit_status.h -- keycmd's exit status for the outcome of a request, when
// the caller asks for it with KEYCMD_EXIT_STATUS=result.
#ifndef APP_EXIT_STATUS_H
#define APP_EXIT_STATUS_H

#include "keyclient/key_client.h"

// The statuses of a request's outcome. 1, 2 and 253 to 255 keep their
// meanings (a wrong command word, a failure of the run, the endpoint).
constexpr int kExitRefused = 3;
constexpr int kExitNoReply = 4;
constexpr int kExitUnreadable = 5;

// True when KEYCMD_EXIT_STATUS is "result": a script then reads the outcome
// from the status. Unset, or any other value, keeps status 0 for every
// completed request.
bool resultStatusWanted();

// The exit status of a completed request with this outcome.
int requestStatus(RequestOutcome outcome);

#endif
