// exit_status.cpp -- the outcome of a request as keycmd's exit status.
#include "app/exit_status.h"

#include <cstdlib>
#include <cstring>

#include "app/output_mode.h"

bool resultStatusWanted() {
    const char* value = getenv("KEYCMD_EXIT_STATUS");
    return (value != nullptr && strcmp(value, "result") == 0) || jsonOutputWanted();
}

int requestStatus(RequestOutcome outcome) {
    switch (outcome) {
    case OUTCOME_DONE: return 0;
    case OUTCOME_REFUSED: return kExitRefused;
    case OUTCOME_NO_REPLY: return kExitNoReply;
    case OUTCOME_UNREADABLE: return kExitUnreadable;
    case OUTCOME_NO_DAEMON: return kExitNoDaemon;
    }
    return kExitUnreadable;
}

int withStoreStatus(int status, bool storeReadable, bool recordsSkipped) {
    if (status != 0) return status;
    if (!storeReadable) return kExitStoreUnreadable;
    return recordsSkipped ? kExitRecordsSkipped : 0;
}
